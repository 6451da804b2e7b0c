#pragma once
// Small helpers shared by the fuzz targets: the raw input as Qt types, and a
// cursor that takes leading bytes as choices so one input can pick a mode.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzzinput {

inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Takes one byte off the front (0 when the input is used up).
inline uint8_t TakeByte(const uint8_t *&data, size_t &size)
{
    if (size == 0)
        return 0;
    const uint8_t b = *data;
    ++data;
    --size;
    return b;
}

} // namespace fuzzinput

// The entry point libFuzzer calls; the replay main calls it too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
