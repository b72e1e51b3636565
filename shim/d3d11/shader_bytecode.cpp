#include "shim/d3d11/shader_bytecode.h"

#include <cstring>

namespace d3d11 {
namespace {

constexpr size_t kSignatureEntrySize = 16;
constexpr size_t kBindingSize = 20;
constexpr size_t kConstantBufferSize = 12;
constexpr uint32_t kNoName = 0xFFFFFFFFu;

class BlobWriter {
public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    void PatchU32(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class StringTable {
public:
    uint32_t Add(const std::string& text) {
        const uint32_t offset = static_cast<uint32_t>(bytes_.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        return offset;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads little-endian values at offsets the caller has checked against the size.
class BlobReader {
public:
    BlobReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8(size_t at) const { return data_[at]; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8); }
    uint32_t U32(size_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// A name from the string table: the offset must lie inside it and a NUL must end it there.
bool ReadName(const BlobReader& blob, size_t tableAt, size_t tableSize, uint32_t offset, std::string* name) {
    if (offset >= tableSize) return false;
    const char* start = reinterpret_cast<const char*>(blob.Data() + tableAt + offset);
    const void* end = std::memchr(start, 0, tableSize - offset);
    if (end == nullptr) return false;
    name->assign(start, static_cast<const char*>(end));
    return true;
}

void WriteSignature(BlobWriter& out, StringTable& strings, const std::vector<ShaderSignatureEntry>& entries) {
    for (const ShaderSignatureEntry& entry : entries) {
        out.U32(strings.Add(entry.semanticName));
        out.U32(entry.semanticIndex);
        out.U32(entry.registerIndex);
        out.U8(static_cast<uint8_t>(entry.systemValue));
        out.U8(static_cast<uint8_t>(entry.componentType));
        out.U8(entry.mask);
        out.U8(entry.readWriteMask);
    }
}

bool ReadSignature(const BlobReader& blob, size_t at, size_t count, size_t tableAt, size_t tableSize,
                   std::vector<ShaderSignatureEntry>* entries) {
    entries->resize(count);
    for (size_t i = 0; i < count; ++i, at += kSignatureEntrySize) {
        ShaderSignatureEntry& entry = (*entries)[i];
        if (!ReadName(blob, tableAt, tableSize, blob.U32(at), &entry.semanticName) ||
            entry.semanticName.empty())
            return false;
        entry.semanticIndex = blob.U32(at + 4);
        entry.registerIndex = blob.U32(at + 8);
        entry.systemValue = static_cast<D3D_NAME>(blob.U8(at + 12));
        entry.componentType = static_cast<D3D_REGISTER_COMPONENT_TYPE>(blob.U8(at + 13));
        entry.mask = blob.U8(at + 14);
        entry.readWriteMask = blob.U8(at + 15);
    }
    return true;
}

bool Fail(const char** reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
}

} // namespace

std::vector<uint8_t> WriteShaderBlob(const ShaderProgram& program) {
    BlobWriter out;
    StringTable strings;
    for (char c : kShaderBlobMagic) out.U8(static_cast<uint8_t>(c));
    out.U8(kShaderBlobVersion);
    out.U8(static_cast<uint8_t>(program.type));
    out.U16(0);
    out.U32(0); // total size, patched below
    out.U32(program.cpuProgram);
    out.U16(static_cast<uint16_t>(program.inputs.size()));
    out.U16(static_cast<uint16_t>(program.outputs.size()));
    out.U16(static_cast<uint16_t>(program.bindings.size()));
    out.U16(static_cast<uint16_t>(program.constantBuffers.size()));
    for (UINT size : program.threadGroup) out.U32(size);
    out.U32(program.name.empty() ? kNoName : strings.Add(program.name));
    out.U32(0); // string table size, patched below
    WriteSignature(out, strings, program.inputs);
    WriteSignature(out, strings, program.outputs);
    for (const ShaderBinding& binding : program.bindings) {
        out.U32(strings.Add(binding.name));
        out.U8(static_cast<uint8_t>(binding.type));
        out.U8(static_cast<uint8_t>(binding.dimension));
        out.U8(static_cast<uint8_t>(binding.returnType));
        out.U8(0);
        out.U32(binding.bindPoint);
        out.U32(binding.bindCount);
        out.U32(binding.flags);
    }
    for (const ShaderConstantBuffer& buffer : program.constantBuffers) {
        out.U32(strings.Add(buffer.name));
        out.U32(buffer.size);
        out.U32(buffer.variables);
    }
    std::vector<uint8_t>& bytes = out.Bytes();
    bytes.insert(bytes.end(), strings.Bytes().begin(), strings.Bytes().end());
    out.PatchU32(8, static_cast<uint32_t>(bytes.size()));
    out.PatchU32(40, static_cast<uint32_t>(strings.Bytes().size()));
    return bytes;
}

bool ParseShaderBlob(const void* data, size_t size, ShaderProgram* program, const char** reason) {
    if (data == nullptr || size < kShaderBlobHeaderSize) return Fail(reason, "shorter than the header");
    const BlobReader blob(static_cast<const uint8_t*>(data), size);
    if (std::memcmp(blob.Data(), kShaderBlobMagic, 4) != 0) return Fail(reason, "not shader byte code");
    if (blob.U8(4) != kShaderBlobVersion) return Fail(reason, "unknown version");
    if (blob.U8(5) > D3D11_SHVER_COMPUTE_SHADER) return Fail(reason, "unknown program type");
    if (blob.U32(8) != size) return Fail(reason, "size differs from the byte code's own");
    const size_t inputs = blob.U16(16);
    const size_t outputs = blob.U16(18);
    const size_t bindings = blob.U16(20);
    const size_t buffers = blob.U16(22);
    if (inputs > kMaxSignatureEntries || outputs > kMaxSignatureEntries)
        return Fail(reason, "signature too long");
    const size_t tableSize = blob.U32(40);
    // All counts are 16-bit, so these sums cannot overflow.
    const size_t inputsAt = kShaderBlobHeaderSize;
    const size_t outputsAt = inputsAt + inputs * kSignatureEntrySize;
    const size_t bindingsAt = outputsAt + outputs * kSignatureEntrySize;
    const size_t buffersAt = bindingsAt + bindings * kBindingSize;
    const size_t tableAt = buffersAt + buffers * kConstantBufferSize;
    if (tableAt > size || size - tableAt != tableSize)
        return Fail(reason, "tables do not fill the byte code");

    ShaderProgram parsed;
    parsed.type = static_cast<D3D11_SHADER_VERSION_TYPE>(blob.U8(5));
    parsed.cpuProgram = blob.U32(12);
    for (int i = 0; i < 3; ++i) parsed.threadGroup[i] = blob.U32(24 + 4 * i);
    const uint32_t nameOffset = blob.U32(36);
    if (nameOffset != kNoName && !ReadName(blob, tableAt, tableSize, nameOffset, &parsed.name))
        return Fail(reason, "bad name");
    if (!ReadSignature(blob, inputsAt, inputs, tableAt, tableSize, &parsed.inputs) ||
        !ReadSignature(blob, outputsAt, outputs, tableAt, tableSize, &parsed.outputs))
        return Fail(reason, "bad signature entry");
    parsed.bindings.resize(bindings);
    for (size_t i = 0; i < bindings; ++i) {
        const size_t at = bindingsAt + i * kBindingSize;
        ShaderBinding& binding = parsed.bindings[i];
        if (!ReadName(blob, tableAt, tableSize, blob.U32(at), &binding.name))
            return Fail(reason, "bad binding name");
        binding.type = static_cast<D3D_SHADER_INPUT_TYPE>(blob.U8(at + 4));
        binding.dimension = static_cast<D3D11_SRV_DIMENSION>(blob.U8(at + 5));
        binding.returnType = static_cast<D3D_RESOURCE_RETURN_TYPE>(blob.U8(at + 6));
        binding.bindPoint = blob.U32(at + 8);
        binding.bindCount = blob.U32(at + 12);
        binding.flags = blob.U32(at + 16);
        if (binding.type > D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER) return Fail(reason, "unknown binding type");
        if (binding.bindCount == 0 || binding.bindPoint > UINT32_MAX - binding.bindCount)
            return Fail(reason, "bad binding range");
    }
    parsed.constantBuffers.resize(buffers);
    for (size_t i = 0; i < buffers; ++i) {
        const size_t at = buffersAt + i * kConstantBufferSize;
        ShaderConstantBuffer& buffer = parsed.constantBuffers[i];
        if (!ReadName(blob, tableAt, tableSize, blob.U32(at), &buffer.name))
            return Fail(reason, "bad constant buffer name");
        buffer.size = blob.U32(at + 4);
        buffer.variables = blob.U32(at + 8);
    }
    *program = std::move(parsed);
    return true;
}

} // namespace d3d11
