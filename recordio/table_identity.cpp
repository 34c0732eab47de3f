// The identity of a table: its size and a checksum of its bytes.
#include "recordio/table_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rio {

bool table_identity(const std::string& name, TableIdentity& out)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    // FNV-1a over 8-byte words (the last word padded with zeros), then the
    // length: a few GB/s, so the tables of a run are checked in well under
    // the time they take to read.
    std::vector<unsigned char> buf(1 << 20);
    unsigned long long h = 1469598103934665603ULL, size = 0;
    for (std::size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
        size += got;
        const std::size_t pad = (8 - got % 8) % 8;
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got),
                  buf.begin() + static_cast<std::ptrdiff_t>(got + pad), 0);
        for (std::size_t k = 0; k < got + pad; k += 8) {
            unsigned long long w = 0;
            std::memcpy(&w, buf.data() + k, 8);
            h = (h ^ w) * 1099511628211ULL;
        }
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) return false;
    out.name = name;
    out.size = size;
    out.checksum = (h ^ size) * 1099511628211ULL;
    return true;
}

}  // namespace rio
