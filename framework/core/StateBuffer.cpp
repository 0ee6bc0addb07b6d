// StateBuffer appends and positioned reads.
#include "framework/core/StateBuffer.h"

#include <limits>
#include <new>

namespace duvant {

bool StateBuffer::PutBytes(const void* data, int size) {
    if (size < 0 || (size > 0 && data == nullptr)) return false;
    if (size > std::numeric_limits<int>::max() - Size()) return false;
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), p, p + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int StateBuffer::GetBytes(void* out, int size, int pos) const {
    if (pos < 0 || size < 0 || size > Size() - pos) {
        if (size > 0) std::memset(out, 0, static_cast<size_t>(size));
        return -1;
    }
    if (size > 0) std::memcpy(out, mBytes.data() + pos, static_cast<size_t>(size));
    return pos + size;
}

}  // namespace duvant
