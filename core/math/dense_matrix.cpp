/*
 * Works on the leading n x n block of 16 x 16 storage, and builds two routes to a pseudo-inverse
 * from those pieces. The Cholesky route forms phi·phiᵀ, adds a small diagonal, factors it and
 * solves against phi. The SVD route rotates columns until they are orthogonal, inverts the
 * singular values above a tolerance and multiplies the factors back together. Orders pass through
 * one clamp, except in the plain vector helper. Most routines write only the n x n block of their
 * output, so entries outside it keep what the caller had there.
 */
#include "core/math/dense_matrix.h"

#include "core/system/assert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Clamping after the assertion keeps the loops inside the 16 x 16 storage if execution goes on: 17
// becomes 16, and -1 becomes 0, which makes the loops empty.
int32_t ClampOrder(int32_t n) {
    TB_ASSERT(n >= 0 && n <= kMatrix16Size, "matrix order %d outside 0..16", n);
    return n < 0 ? 0 : (n > kMatrix16Size ? kMatrix16Size : n);
}

} // namespace

void Matrix16_Identity(Matrix16* out) {
    std::memset(out, 0, sizeof(*out));
    for (int32_t i = 0; i < kMatrix16Size; ++i) out->m[i][i] = 1.0f;
}

// Builds the result in a local first, so out may be a itself; writing straight into out would
// overwrite entries still to be read.
void Matrix16_Transpose(Matrix16* out, const Matrix16& a, int32_t n) {
    n = ClampOrder(n);
    Matrix16 t;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) t.m[j][i] = a.m[i][j];
    }
    for (int32_t i = 0; i < n; ++i) std::memcpy(out->m[i], t.m[i], sizeof(float) * n);
}

void Matrix16_Multiply(Matrix16* out, const Matrix16& a, const Matrix16& b, int32_t n) {
    n = ClampOrder(n);
    TB_ASSERT(out != &a && out != &b, "Matrix16_Multiply output aliases an input");
    // Row i of out accumulates a[i][k]·b.row k in order of k, lane by lane over j.
    for (int32_t i = 0; i < n; ++i) {
        // The row is stored before the next one is computed, so an out that is also b would feed
        // changed rows into later sums.
        float row[kMatrix16Size] = {};
        for (int32_t k = 0; k < n; ++k) {
            float f = a.m[i][k];
            for (int32_t j = 0; j < n; ++j) row[j] += f * b.m[k][j];
        }
        std::memcpy(out->m[i], row, sizeof(float) * n);
    }
}

void Matrix16_Add(Matrix16* out, const Matrix16& a, const Matrix16& b, int32_t n) {
    n = ClampOrder(n);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) out->m[i][j] = a.m[i][j] + b.m[i][j];
    }
}

void Matrix16_AddScalar(Matrix16* out, const Matrix16& a, float s, int32_t n) {
    n = ClampOrder(n);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) out->m[i][j] = a.m[i][j] + s;
    }
}

// memmove allows out and a to be the same matrix, which lets Cholesky16_Solve work in place on its
// right-hand side.
void Matrix16_Copy(Matrix16* out, const Matrix16& a) {
    std::memmove(out, &a, sizeof(Matrix16));
}

// n is not clamped here: both arrays must hold n entries.
void Vector_AddScaled(float* v, float s, const float* w, int32_t n) {
    for (int32_t i = 0; i < n; ++i) v[i] = v[i] + s * w[i];
}

float Matrix16_Mean(const Matrix16& a, int32_t n) {
    n = ClampOrder(n);
    // An empty block has mean 0 instead of 0/0.
    if (n == 0) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) sum += a.m[i][j];
    }
    return sum / static_cast<float>(n * n);
}

// Builds L row by row from the lower triangle of a; the upper triangle is assumed symmetric and
// not read. For {{4, 2}, {2, 5}}: l00 = 2, l10 = 2/2 = 1, l11 = sqrt(5 - 1) = 2. The factor is
// cleared first, so a must not be out->factor.
void Cholesky16_Decompose(Cholesky16* out, const Matrix16& a, int32_t n) {
    n = ClampOrder(n);
    std::memset(&out->factor, 0, sizeof(out->factor));
    out->n = n;
    float(*l)[kMatrix16Size] = out->factor.m;
    for (int32_t i = 0; i < n; ++i) {
        float s = 0.0f;
        for (int32_t j = 0; j < i; ++j) {
            float sum = a.m[i][j];
            for (int32_t k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
            l[i][j] = sum / l[j][j];
            s += l[i][j] * l[i][j];
        }
        float d = a.m[i][i] - s;
        // A negative remainder, from rounding or an A that is not positive definite, becomes a
        // zero pivot instead of the square root of a negative number.
        l[i][i] = std::sqrt(d > 0.0f ? d : 0.0f);
    }
}

void Cholesky16_Solve(const Cholesky16& factor, Matrix16* out, const Matrix16& b, int32_t n) {
    Matrix16_Copy(out, b);
    int32_t order = ClampOrder(factor.n);
    // With n below the factor's order only the leading n rows are solved, which is the system of
    // A's leading n x n block; the remaining rows of out keep their copy of b.
    int32_t rows = ClampOrder(n) < order ? ClampOrder(n) : order;
    const float(*l)[kMatrix16Size] = factor.factor.m;
    float(*x)[kMatrix16Size] = out->m;
    // Row by row with every right-hand column in the lanes: each column still sees the same
    // operations in the same order as when solved alone, but the loads are contiguous.
    for (int32_t j = 0; j < rows; ++j) {
        float sum[kMatrix16Size];
        for (int32_t c = 0; c < order; ++c) sum[c] = x[j][c];
        for (int32_t e = 0; e < j; ++e) {
            const float f = l[j][e];
            for (int32_t c = 0; c < order; ++c) sum[c] -= f * x[e][c];
        }
        const float d = l[j][j];
        for (int32_t c = 0; c < order; ++c) x[j][c] = sum[c] / d;
    }
    // Back pass, Lᵀ·x = y, from the last row up; Lᵀ is read as l[e][j], so no transpose is stored.
    // Continuing the example: x1 = 4/2 = 2, x0 = (4 - 1·2)/2 = 1.
    for (int32_t j = rows - 1; j >= 0; --j) {
        float sum[kMatrix16Size];
        for (int32_t c = 0; c < order; ++c) sum[c] = x[j][c];
        for (int32_t e = j + 1; e < rows; ++e) {
            const float f = l[e][j];
            for (int32_t c = 0; c < order; ++c) sum[c] -= f * x[e][c];
        }
        const float d = l[j][j];
        for (int32_t c = 0; c < order; ++c) x[j][c] = sum[c] / d;
    }
}

void RbfWeights_PseudoInverse(Matrix16* out, const Matrix16& phi, int32_t n) {
    n = ClampOrder(n);
    Matrix16 t{}, a{}, z;
    Cholesky16 factor;
    Matrix16_Transpose(&t, phi, n);
    Matrix16_Multiply(&a, phi, t, n);
    // phi·phiᵀ is only semidefinite when phi is singular; the added diagonal makes it positive
    // definite, so the pivots the solve divides by are not zero. The price is a slight shrink: phi
    // = 2 at order 1 gives 2/4.0001, not 0.5.
    for (int32_t i = 0; i < n; ++i) a.m[i][i] += 1e-4f;
    Cholesky16_Decompose(&factor, a, n);
    // W·A = Φᵀ with A symmetric is A·Wᵀ = Φ: one solve against Φ instead of forming A⁻¹
    // and multiplying (half the work, and no inverse to round).
    Cholesky16_Solve(factor, &z, phi, n);
    Matrix16_Transpose(out, z, n);
}

void Svd16_Decompose(Svd16* result, const Matrix16& a, int32_t rows, int32_t cols) {
    rows = ClampOrder(rows);
    cols = ClampOrder(cols);
    std::memset(result, 0, sizeof(*result));
    result->rows = rows;
    result->cols = cols;
    float(*u)[kMatrix16Size] = result->u.m;
    float(*v)[kMatrix16Size] = result->v.m;
    for (int32_t i = 0; i < rows; ++i) std::memcpy(u[i], a.m[i], sizeof(float) * cols);
    for (int32_t i = 0; i < cols; ++i) v[i][i] = 1.0f;

    // Rotate column pairs of U until all are orthogonal; V collects the rotations.
    for (int sweep = 0; sweep < 64; ++sweep) {
        bool rotated = false;
        for (int32_t p = 0; p < cols - 1; ++p) {
            for (int32_t q = p + 1; q < cols; ++q) {
                float alpha = 0, beta = 0, gamma = 0;
                for (int32_t i = 0; i < rows; ++i) {
                    alpha += u[i][p] * u[i][p];
                    beta += u[i][q] * u[i][q];
                    gamma += u[i][p] * u[i][q];
                }
                // The test is relative to the two column lengths, so scaling a does not change
                // which pairs count as orthogonal. Its negated form also skips a pair whose gamma
                // is NaN.
                if (!(std::fabs(gamma) > FLT_EPSILON * std::sqrt(alpha * beta)) || gamma == 0) continue;
                rotated = true;
                // t is the smaller root of t² + 2·zeta·t - 1 = 0, a turn of at most 45 degrees
                // that makes the two columns' dot product zero. For alpha = beta = 1 and gamma =
                // 0.5: zeta = 0, t = 1, c = s = 0.7071, and the squared lengths become 0.5 and
                // 1.5.
                float zeta = (beta - alpha) / (2.0f * gamma);
                float t = (zeta >= 0 ? 1.0f : -1.0f) / (std::fabs(zeta) + std::sqrt(1.0f + zeta * zeta));
                float c = 1.0f / std::sqrt(1.0f + t * t);
                float s = c * t;
                for (int32_t i = 0; i < rows; ++i) {
                    float up = u[i][p], uq = u[i][q];
                    u[i][p] = c * up - s * uq;
                    u[i][q] = s * up + c * uq;
                }
                for (int32_t i = 0; i < cols; ++i) {
                    float vp = v[i][p], vq = v[i][q];
                    v[i][p] = c * vp - s * vq;
                    v[i][q] = s * vp + c * vq;
                }
            }
        }
        // A sweep without a rotation means every pair passed the test; the limit of 64 ends the
        // loop otherwise.
        if (!rotated) break;
    }
    for (int32_t j = 0; j < cols; ++j) {
        float norm = 0;
        for (int32_t i = 0; i < rows; ++i) norm += u[i][j] * u[i][j];
        norm = std::sqrt(norm);
        result->s[j] = norm;
        // A zero column stays zero in U, so U's columns are orthonormal only where s is above 0.
        if (norm > 0) {
            for (int32_t i = 0; i < rows; ++i) u[i][j] /= norm;
        }
    }
    // Descending order, columns of U and V moved along.
    for (int32_t j = 0; j < cols; ++j) {
        // Svd16_RankTolerance takes s[0] as the largest value, so this order is needed and not
        // just cosmetic.
        int32_t largest = j;
        for (int32_t k = j + 1; k < cols; ++k) {
            if (result->s[k] > result->s[largest]) largest = k;
        }
        if (largest == j) continue;
        std::swap(result->s[j], result->s[largest]);
        for (int32_t i = 0; i < rows; ++i) std::swap(u[i][j], u[i][largest]);
        for (int32_t i = 0; i < cols; ++i) std::swap(v[i][j], v[i][largest]);
    }
}

float Svd16_RankTolerance(const Svd16& result) {
    int32_t size = result.rows > result.cols ? result.rows : result.cols;
    return static_cast<float>(size) * result.s[0] * FLT_EPSILON;
}

int32_t Svd16_Rank(const Svd16& result) {
    float tolerance = Svd16_RankTolerance(result);
    int32_t rank = 0;
    // The comparison is strict, so a zero matrix, whose tolerance is 0 too, has rank 0.
    for (int32_t j = 0; j < result.cols; ++j) rank += result.s[j] > tolerance ? 1 : 0;
    return rank;
}

void Svd16_PseudoInverseDiagonal(const Svd16& result, Matrix16* out) {
    std::memset(out, 0, sizeof(*out));
    float tolerance = Svd16_RankTolerance(result);
    for (int32_t j = 0; j < result.cols; ++j) {
        // Inverting a value that is only rounding noise would swamp the result, so its direction
        // is dropped instead.
        if (result.s[j] > tolerance) out->m[j][j] = 1.0f / result.s[j];
    }
}

// out may be phi itself: phi is last read by the decomposition, and the products run on locals.
void RbfWeights_PseudoInverseSvd(Matrix16* out, const Matrix16& phi, int32_t n) {
    n = ClampOrder(n);
    Svd16 svd;
    Svd16_Decompose(&svd, phi, n, n);
    Matrix16 inverseS, ut, vs;
    Svd16_PseudoInverseDiagonal(svd, &inverseS);
    Matrix16_Transpose(&ut, svd.u, n);
    Matrix16_Multiply(&vs, svd.v, inverseS, n);
    Matrix16_Multiply(out, vs, ut, n);
}
