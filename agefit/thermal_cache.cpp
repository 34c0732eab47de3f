// The thermal-model file of a fit: a tag, the model's identity, the rock
// paths and the histories, in this machine's byte order.  A file that is
// absent, of another model or program, or not whole is not used (the model
// is computed and the file written again).
#include "agefit/thermal_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "recordio/command_line.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// Loads, computes on demand and writes back a binary image of one thermal model. The constructor
// checks the tag and the identity, then takes rock paths and histories through Reader, which tests
// each read against the bytes left; save writes the same sequence through Bytes. The image has no
// field names, so both sides must keep the same order. rock_paths and histories fill in what the
// file did not give and set computed_, without which save does nothing, so save belongs after
// them.
constexpr char file_tag[] = "agefit thermal model 1\n";

// Far above any accepted grid (1000 columns by 376 window rows, 201 samples).
constexpr std::size_t max_nodes = 1001 * 377;
// These limits let a damaged count be refused before memory is asked for it.
constexpr int max_samples = 1000;

class Bytes {
public:
    template <class T>
    void put(const T& v)
    {
        // A type that holds pointers would put addresses in the file, useless to the next process.
        static_assert(std::is_trivially_copyable_v<T>);
        const char* p = reinterpret_cast<const char*>(&v);
        data.append(p, sizeof v);
    }
    template <class T>
    void put_vector(const std::vector<T>& v)
    {
        // The count has a fixed 64-bit width, the one get_vector reads back.
        put(static_cast<std::uint64_t>(v.size()));
        if (!v.empty()) data.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    }
    std::string data;
};

// Keeps a reference, so the string must outlive the reader. at_ never passes the string's size,
// which keeps the subtractions below from wrapping round.
class Reader {
public:
    explicit Reader(const std::string& d) : d_(d) {}
    template <class T>
    bool get(T& v)
    {
        if (d_.size() - at_ < sizeof v) return false;
        // Copied byte by byte because at_ need not be a multiple of T's alignment.
        std::memcpy(&v, d_.data() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    template <class T>
    bool get_vector(std::vector<T>& v, std::size_t most)
    {
        std::uint64_t n = 0;
        // Dividing the bytes left avoids an overflow of n * sizeof(T) for a huge n. With 10 bytes
        // left and a 4-byte T, 10 / 4 = 2, so a count of 3 is refused before the resize.
        if (!get(n) || n > most || (d_.size() - at_) / sizeof(T) < n) return false;
        v.resize(static_cast<std::size_t>(n));
        if (n) std::memcpy(v.data(), d_.data() + at_, static_cast<std::size_t>(n) * sizeof(T));
        at_ += static_cast<std::size_t>(n) * sizeof(T);
        return true;
    }
    bool done() const { return at_ == d_.size(); }

private:
    const std::string& d_;
    std::size_t at_ = 0;
};

// FNV-1a, 64 bits: a file's identity, not a safeguard against forgery.
std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t h = 1469598103934665603ull;
    // As unsigned char each byte is 0 to 255; a negative char would be sign-extended and change
    // the high bits of h.
    for (const unsigned char c : s) {
        h ^= c;
        // The product wraps modulo 2^64, which is defined for unsigned types. Changing either
        // constant gives every model a new identity, so existing files would no longer be used.
        h *= 1099511628211ull;
    }
    return h;
}

// A field added here must be added to get_rock at the same place.
void put_rock(Bytes& b, const RockPaths& r)
{
    b.put(r.header);
    b.put(r.dx);
    b.put(r.dz);
    b.put(r.zsurf);
    b.put(r.nj);
    b.put(r.fault_column);
    b.put(r.halfwidth);
    b.put_vector(r.node_row);
    b.put_vector(r.node_col);
    b.put_vector(r.end_x);
    b.put_vector(r.end_elevation);
    b.put_vector(r.underground);
    b.put_vector(r.stime);
    b.put_vector(r.surface_elevation);
    b.put_vector(r.row_start);
}

// Reads the fields first, then checks that they fit together. On false r may be partly filled, so
// the constructor reads into a local and drops it.
bool get_rock(Reader& in, RockPaths& r)
{
    if (!(in.get(r.header) && in.get(r.dx) && in.get(r.dz) && in.get(r.zsurf) && in.get(r.nj) &&
          in.get(r.fault_column) && in.get(r.halfwidth) && in.get_vector(r.node_row, max_nodes) &&
          in.get_vector(r.node_col, max_nodes) && in.get_vector(r.end_x, max_nodes) &&
          in.get_vector(r.end_elevation, max_nodes) && in.get_vector(r.underground, max_nodes) &&
          in.get_vector(r.stime, max_nodes) && in.get_vector(r.surface_elevation, 1001) &&
          in.get_vector(r.row_start, 377)))
        return false;
    // The shape the readers of the paths index by.
    const std::size_t n = r.node_row.size();
    const int rows = r.header.rows();
    if (r.node_col.size() != n || r.end_x.size() != n || r.end_elevation.size() != n ||
        r.underground.size() != n || r.stime.size() != n || r.surface_elevation.size() != 1001 ||
        rows < 1 || rows > 376 || r.row_start.size() != static_cast<std::size_t>(rows))
        return false;
    // Nodes must lie row by row, columns counted from 1. If last_tracked gives 3 and then 2,
    // row_start must be 0, 3 and the nodes (0,1) (0,2) (0,3) (1,1) (1,2), so n is 5.
    std::size_t at = 0;
    for (int k = 0; k < rows; ++k) {
        if (r.row_start[static_cast<std::size_t>(k)] != static_cast<int>(at)) return false;
        for (int i = 1; i <= r.header.last_tracked(k); ++i, ++at)
            if (at >= n || r.node_row[at] != k || r.node_col[at] != i) return false;
    }
    // Nodes left over after the last row also refuse the file.
    return at == n;
}

}  // namespace

// Hashes the tag, the program version and the raw bytes of the inputs. An input that changes the
// results but is not put here would let a file of another model be accepted.
std::uint64_t model_identity(const ModelInputs& in)
{
    Bytes b;
    b.data = file_tag + rio::version_text() + "\n";
    b.put(in.p);
    b.put(in.h);
    b.put(in.dip_rad);
    b.put(in.surface_factor);
    b.put(in.search_mode);
    return fnv1a(b.data);
}

// Each early return leaves the have_ flags as they are, and the later calls compute what is
// missing. in_ is a reference, so the inputs must outlive the cache.
ThermalCache::ThermalCache(std::string path, const ModelInputs& in)
    : path_(std::move(path)), in_(in), identity_(model_identity(in))
{
    if (path_.empty()) return;
    std::ifstream f(path_, std::ios::binary);
    if (!f) return;
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // sizeof counts the closing null, hence the - 1. A file shorter than the tag compares unequal
    // too.
    if (data.compare(0, sizeof file_tag - 1, file_tag) != 0) return;
    const std::string body = data.substr(sizeof file_tag - 1);
    Reader r(body);
    std::uint64_t identity = 0;
    RockPaths rock;
    std::vector<int> nodes;
    NodeHistories hist;
    if (!r.get(identity) || identity != identity_ || !get_rock(r, rock)) return;
    // Set before the histories are read: if those turn out damaged, the rock paths are still used
    // and just the histories are computed again.
    have_rock_ = true;
    rock_ = std::move(rock);
    // The order matters: samples is checked to be 1 to max_samples before it is cast and
    // multiplied into the size limits. Depths may be empty, as a run without them saves none.
    if (!(r.get_vector(nodes, max_nodes) && r.get(hist.samples) && hist.samples >= 1 &&
          hist.samples <= max_samples &&
          r.get_vector(hist.temps_milli, nodes.size() * static_cast<std::size_t>(hist.samples)) &&
          r.get_vector(hist.exhum, nodes.size()) &&
          r.get_vector(hist.depth_km, nodes.size() * static_cast<std::size_t>(hist.samples)) &&
          r.done() &&
          hist.temps_milli.size() == nodes.size() * static_cast<std::size_t>(hist.samples) &&
          hist.exhum.size() == nodes.size() &&
          (hist.depth_km.empty() || hist.depth_km.size() == hist.temps_milli.size())))
        return;
    // The histories are for indices into the rock paths, which have already moved to rock_.
    for (const int n : nodes)
        if (n < 0 || static_cast<std::size_t>(n) >= rock_.node_row.size()) return;
    have_histories_ = true;
    nodes_ = std::move(nodes);
    hist_ = std::move(hist);
}

const RockPaths& ThermalCache::rock_paths()
{
    if (!have_rock_) {
        rock_ = trace_rock(in_);
        have_rock_ = true;
        computed_ = true;
        // Histories belong to the rock paths they were computed from.
        have_histories_ = false;
    }
    return rock_;
}

NodeHistories ThermalCache::histories(const std::vector<int>& nodes, bool depths)
{
    // The node lists must match in order as well, since results are stored by position. Stored
    // depths also serve a call that does not ask for them; the reverse computes again.
    if (have_histories_ && nodes == nodes_ && (!depths || !hist_.depth_km.empty())) return hist_;
    hist_ = run_thermal_model(in_, rock_paths(), nodes, depths);
    nodes_ = nodes;
    have_histories_ = true;
    computed_ = true;
    return hist_;
}

void ThermalCache::save() const
{
    if (path_.empty() || !computed_) return;
    Bytes b;
    b.data = file_tag;
    b.put(identity_);
    put_rock(b, rock_);
    b.put_vector(nodes_);
    b.put(hist_.samples);
    b.put_vector(hist_.temps_milli);
    b.put_vector(hist_.exhum);
    b.put_vector(hist_.depth_km);
    // Another fit may write the same file at the same time: each writes its
    // own and renames it into place.
    const std::string tmp = path_ + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    const bool written = f && std::fwrite(b.data.data(), 1, b.data.size(), f) == b.data.size();
    // Closing can fail although fwrite succeeded, because buffered bytes may be written just then.
    // The file is closed after a short write too.
    const bool closed = f && std::fclose(f) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::remove(tmp.c_str());
        rio::runtime_error(path_, "cannot write the thermal model");
    }
}

}  // namespace agefit
