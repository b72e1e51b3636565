// Small dense matrices on fixed 16 x 16 storage (an n x n matrix in the top-left corner):
// products, a Cholesky factorisation and solve, and a singular value decomposition for
// pseudo-inverses. Pure functions over caller storage, any thread; nothing allocates.
#pragma once

#include <cstdint>

constexpr int32_t kMatrix16Size = 16;

/// Row-major, row stride 16 floats.
struct Matrix16 {
    float m[16][16];
};

/// The lower-triangular factor L of A = L·Lᵀ and its order.
struct Cholesky16 {
    Matrix16 factor;
    int32_t n;
};

/// a = U·diag(s)·Vᵀ; singular values descending. U is rows x cols, V cols x cols.
struct Svd16 {
    Matrix16 u;
    float s[16];
    Matrix16 v;
    int32_t rows, cols;
};

void Matrix16_Identity(Matrix16* out);
void Matrix16_Transpose(Matrix16* out, const Matrix16& a, int32_t n);
/// out = a·b over the n x n blocks; out must not alias a or b.
void Matrix16_Multiply(Matrix16* out, const Matrix16& a, const Matrix16& b, int32_t n);
void Matrix16_Add(Matrix16* out, const Matrix16& a, const Matrix16& b, int32_t n);
void Matrix16_AddScalar(Matrix16* out, const Matrix16& a, float s, int32_t n);
/// All 16 x 16 entries.
void Matrix16_Copy(Matrix16* out, const Matrix16& a);
/// v = v + s·w over n entries.
void Vector_AddScaled(float* v, float s, const float* w, int32_t n);
/// The sum of the n x n block divided by n².
float Matrix16_Mean(const Matrix16& a, int32_t n);

/// No pivoting: a zero pivot gives infinities or NaNs later; regularise A first.
void Cholesky16_Decompose(Cholesky16* factor, const Matrix16& a, int32_t n);
/// out = A⁻¹·b for the factored A (b copied whole, then each column of the factor's order
/// solved by forward and back substitution).
void Cholesky16_Solve(const Cholesky16& factor, Matrix16* out, const Matrix16& b, int32_t n);

/// Single precision, by one-sided Jacobi rotations. [Limit: rows, cols <= 16]
void Svd16_Decompose(Svd16* result, const Matrix16& a, int32_t rows, int32_t cols);
/// Singular values below this count as zero: max(rows, cols)·s_max·FLT_EPSILON.
float Svd16_RankTolerance(const Svd16& result);
/// diag(1/s) for the singular values above the tolerance, 0 for the rest.
void Svd16_PseudoInverseDiagonal(const Svd16& result, Matrix16* out);
int32_t Svd16_Rank(const Svd16& result);
/// out = V·S⁺·Uᵀ, the pseudo-inverse of the n x n phi.
void RbfWeights_PseudoInverseSvd(Matrix16* out, const Matrix16& phi, int32_t n);
/// out = phiᵀ·(phi·phiᵀ + 1e-4·I)⁻¹, solved against the Cholesky factor (no inverse formed).
void RbfWeights_PseudoInverse(Matrix16* out, const Matrix16& phi, int32_t n);
