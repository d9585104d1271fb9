// Splits a fuzz input into control bytes, taken from its end, and the document, which is what is
// left at the front. A plain HTML file is then a good seed for every target: only its last few
// bytes turn into controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillkit::test::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

    // The last byte not yet taken, or 0 once the input is used up.
    std::uint8_t Back() noexcept { return FSize == 0 ? 0 : FData[--FSize]; }
    // Up to Count bytes from the back.
    std::string BackBytes(std::size_t Count) {
        std::string S;
        while (Count-- > 0 && FSize > 0)
            S += static_cast<char>(Back());
        return S;
    }
    // A read size from one control byte: small sizes often, up to a little over a buffer.
    std::int32_t ReadSize() noexcept {
        const std::uint8_t B = Back();
        return B < 128 ? B + 1 : (B - 127) * 33;
    }
    // The document: everything not taken as a control.
    std::string Rest() const { return std::string(reinterpret_cast<const char*>(FData), FSize); }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
};

// A violated invariant: say what and stop, so that libFuzzer keeps the input and ctest fails.
[[noreturn]] void Fail(const std::string& What);

} // namespace quillkit::test::fuzz
