#include "session/address_index.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace pagerid {

namespace {

// Journals grow by a row of some 400 bytes per read or write: a million
// rows fit.
constexpr std::size_t most_bytes = std::size_t(512) << 20;

// The bytes that end or quote a field.
constexpr std::array<bool, 256> field_bytes = [] {
    std::array<bool, 256> t{};
    t[std::size_t(',')] = t[std::size_t('\n')] = t[std::size_t('"')] = true;
    return t;
}();

// The first comma, line end or quote from i (n when none), eight bytes at a
// time: a byte equal to c leaves a zero byte in w ^ c, and the lowest byte
// the zero-byte test flags is the first such byte.
std::size_t next_field_byte(const char* b, std::size_t i, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, b + i, 8);
        const std::uint64_t m = zero_bytes(w ^ (ones * ',')) | zero_bytes(w ^ (ones * '\n')) |
                                zero_bytes(w ^ (ones * '"'));
        if (m == 0) continue;
        if constexpr (std::endian::native == std::endian::little) return i + std::size_t(std::countr_zero(m) >> 3);
        else return i + std::size_t(std::countl_zero(m) >> 3);
    }
    while (i < n && !field_bytes[static_cast<unsigned char>(b[i])]) ++i;
    return i;
}

// One field of a CSV record at i, read by the rules the journal's own
// reader keeps (a quote anywhere opens quoting, "" inside is a quote, a
// line end inside quotes is part of the field); i is left on the comma or
// line end after it, or at the end. The field as it stands, its quotes
// dropped when it is one quoted run; a CR before the line end dropped.
// Inlined: it runs for every field of every row.
[[gnu::always_inline]] inline std::string_view field_at(std::string_view t, std::size_t& i) {
    const char* b = t.data();
    const std::size_t n = t.size();
    const std::size_t start = i;
    bool quotes = false;
    for (;;) {
        i = next_field_byte(b, i, n);
        if (i >= n || b[i] != '"') break;
        // Quoted: on to the quote that closes it.
        quotes = true;
        ++i;
        for (;;) {
            const void* q = std::memchr(b + i, '"', n - i);
            if (!q) {
                i = n;
                break;
            }
            i = std::size_t(static_cast<const char*>(q) - b) + 1;
            if (i < n && b[i] == '"') {
                ++i;
                continue;
            }
            break;
        }
    }
    std::string_view v = t.substr(start, i - start);
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    if (quotes && v.size() >= 2 && v.front() == '"' && v.back() == '"' &&
        v.substr(1, v.size() - 2).find('"') == std::string_view::npos)
        v = v.substr(1, v.size() - 2);
    return v;
}

// The rest of a record from i, skipped: most rows have no quote after the
// columns read, and their end is the next line end.
std::size_t skip_record(std::string_view t, std::size_t i, bool& ended) {
    const char* b = t.data();
    const std::size_t n = t.size();
    for (;;) {
        const void* nl = std::memchr(b + i, '\n', n - i);
        const std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - b) : n;
        const void* q = std::memchr(b + i, '"', end - i);
        if (!q) {
            ended = nl != nullptr;
            return nl ? end + 1 : n;
        }
        i = std::size_t(static_cast<const char*>(q) - b) + 1;
        for (;;) {
            q = std::memchr(b + i, '"', n - i);
            if (!q) {
                ended = false;
                return n;
            }
            i = std::size_t(static_cast<const char*>(q) - b) + 1;
            if (i < n && b[i] == '"') {
                ++i;
                continue;
            }
            break;
        }
    }
}

// One record from i: its fields into out (at most out.size() of them, the
// rest skipped), how many into count. The index after its line end; ended
// says whether it had one.
std::size_t record_at(std::string_view t, std::size_t i, std::vector<std::string_view>& out, std::size_t& count,
                      bool& ended) {
    count = 0;
    for (;;) {
        out[count++] = field_at(t, i);
        if (i >= t.size()) {
            ended = false;
            return i;
        }
        if (t[i] == '\n') {
            ended = true;
            return i + 1;
        }
        ++i;  // the comma
        if (count == out.size()) return skip_record(t, i, ended);
    }
}

// Every field of a record (the columns' names).
std::size_t whole_record_at(std::string_view t, std::size_t i, std::vector<std::string_view>& out, bool& ended) {
    out.clear();
    for (;;) {
        out.push_back(field_at(t, i));
        if (i >= t.size()) {
            ended = false;
            return i;
        }
        if (t[i] == '\n') {
            ended = true;
            return i + 1;
        }
        ++i;
    }
}

std::string_view at(const std::vector<std::string_view>& f, int col) {
    return col >= 0 && std::size_t(col) < f.size() ? f[std::size_t(col)] : std::string_view();
}

// "2026-12-30T14:02:33+01:00" as "2026-12-30 14:02"; another time as it
// stands, cut to fit.
std::array<char, 17> minute_of(std::string_view t) {
    std::array<char, 17> w{};
    if (t.size() >= 16 && t[10] == 'T') {
        std::memcpy(w.data(), t.data(), 16);
        w[10] = ' ';
    } else {
        std::memcpy(w.data(), t.data(), std::min<std::size_t>(t.size(), 16));
    }
    return w;
}

}  // namespace

std::string address_clash::text() const {
    return "ADDRESS " + std::to_string(slot + 1) + " " + std::to_string(address) + " went to a pager on " +
           given.when.data() + ", journal row " + std::to_string(given.row);
}

void address_index::clear() {
    col_time_ = col_operation_ = col_outcome_ = -1;
    col_address_.fill(-1);
    col_on_.fill(-1);
    last_col_ = -1;
    header_ = false;
    rows_ = 0;
    before_ = false;
    before_slots_ = {};
    grants_.clear();
    first_.clear();
    held_.clear();
    pager_of_row_.clear();
    open_row_ = false;
}

bool address_index::update(journal_file& j, std::string& error) {
    journal_mark mark = mark_;
    address_index next;
    bool taken = true;
    const bool read = j.scan_since(
        mark, most_bytes,
        [&](std::string_view text, bool fresh, std::string& why) {
            // A file made anew is taken whole beside the index, which stays
            // as it was should the new text fail.
            taken = (fresh ? next : *this).take(text, why);
            if (taken && fresh) next.mark_ = {}, *this = std::move(next);
            return taken;
        },
        error);
    if (!read) {
        error = (taken ? "cannot read the journal " : j.path() + " is no journal: ") + error;
        return false;
    }
    mark_ = mark;
    return true;
}

bool address_index::take_header(std::string_view line, std::string& error) {
    std::vector<std::string_view> names;
    bool ended = false;
    whole_record_at(line, 0, names, ended);
    for (std::size_t c = 0; c < names.size(); ++c) {
        const std::string_view n = names[c];
        const int col = int(c);
        if (n == "time") col_time_ = col;
        else if (n == "operation") col_operation_ = col;
        else if (n == "outcome") col_outcome_ = col;
        for (int k = 0; k < 4; ++k) {
            const std::string name = "ADDRESS " + std::to_string(k + 1);
            if (n == name) col_address_[std::size_t(k)] = col;
            else if (n == name + " ON") col_on_[std::size_t(k)] = col;
        }
    }
    if (col_operation_ < 0 || col_outcome_ < 0) {
        error = "its first line does not name the columns";
        return false;
    }
    last_col_ = std::max({col_time_, col_operation_, col_outcome_});
    for (int k = 0; k < 4; ++k)
        last_col_ = std::max({last_col_, col_address_[std::size_t(k)], col_on_[std::size_t(k)]});
    header_ = true;
    return true;
}

bool address_index::take(std::string_view text, std::string& error) {
    std::size_t i = 0;
    if (open_row_) {
        // The line end of the row the text before ended in.
        if (text.substr(0, 2) == "\r\n") i = 2;
        else if (text.substr(0, 1) == "\n") i = 1;
        if (i > 0) open_row_ = false;
    }
    std::vector<std::string_view> fields;
    // A whole journal at once: rows of some 400 bytes, each write row giving
    // an address or two (a few rows more are taken as they come).
    if (text.size() > (std::size_t(1) << 20)) {
        first_.reserve(first_.size() + text.size() / 256);
        grants_.reserve(grants_.size() + text.size() / 256);
        held_.reserve(std::size_t(rows_) + text.size() / 256);
        pager_of_row_.reserve(std::size_t(rows_) + text.size() / 256);
    }
    while (i < text.size()) {
        bool ended = false;
        if (!header_) {
            const std::size_t from = i;
            i = whole_record_at(text, i, fields, ended);
            if (!take_header(text.substr(from, i - from), error)) return false;
            open_row_ = !ended;
            continue;
        }
        // The columns read, up to the last of them.
        if (fields.size() != std::size_t(last_col_ + 1)) fields.assign(std::size_t(last_col_ + 1), {});
        std::size_t count = 0;
        i = record_at(text, i, fields, count, ended);
        for (std::size_t c = count; c < fields.size(); ++c) fields[c] = {};  // a short row
        take_row(fields);
        open_row_ = !ended;
    }
    return true;
}

// Only an address one pager alone holds names it: one that several share
// (given again on purpose) could be any of them.
long address_index::pager_holding(const slots& held) const {
    for (int k = 0; k < 4; ++k) {
        const slot_value& s = held[std::size_t(k)];
        if (!s.on) continue;
        const auto it = first_.find(s.address);
        if (it == first_.end()) continue;
        const chained& c = grants_[std::size_t(it->second)];
        if (c.next < 0 && c.grant.slot == k) return c.grant.pager;
    }
    return 0;
}

void address_index::take_row(const std::vector<std::string_view>& f) {
    ++rows_;
    const std::string_view op = at(f, col_operation_), outcome = at(f, col_outcome_);
    slots now{};
    auto read_slots = [&] {
        for (int k = 0; k < 4; ++k) {
            const std::string_view a = at(f, col_address_[std::size_t(k)]);
            std::uint32_t v = 0;
            const auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
            now[std::size_t(k)] = {v, ec == std::errc() && p == a.data() + a.size() && !a.empty() &&
                                          at(f, col_on_[std::size_t(k)]) == "on"};
        }
    };
    if (op == "before") {
        before_ = outcome == "read ok";
        if (before_) {
            read_slots();
            before_slots_ = now;
        }
        return;
    }
    const bool paired = before_;
    before_ = false;
    if (op != "write" || outcome != "write ok") return;
    read_slots();

    long pager = paired ? pager_holding(before_slots_) : 0;
    if (pager == 0) pager = rows_;
    if (held_.size() <= std::size_t(rows_)) {
        held_.resize(std::size_t(rows_) + 1);
        pager_of_row_.resize(std::size_t(rows_) + 1);
    }
    // The pager is written anew: what it held is no longer its.
    held_addresses& mine = held_[std::size_t(pager)];
    for (int m = 0; m < mine.count; ++m) {
        const std::uint32_t a = mine.address[std::size_t(m)];
        const auto it = first_.find(a);
        if (it == first_.end()) continue;
        std::int32_t* at_link = &it->second;
        while (*at_link >= 0) {
            chained& c = grants_[std::size_t(*at_link)];
            if (c.grant.pager == pager) *at_link = c.next;
            else at_link = &c.next;
        }
        if (it->second < 0) first_.erase(it);
    }
    mine.count = 0;
    const std::array<char, 17> when = minute_of(at(f, col_time_));
    for (int k = 0; k < 4; ++k) {
        const slot_value& s = now[std::size_t(k)];
        if (!s.on) continue;
        const auto [it, fresh] = first_.try_emplace(s.address, -1);
        grants_.push_back({{rows_, pager, k, when}, it->second});
        it->second = std::int32_t(grants_.size() - 1);
        mine.address[std::size_t(mine.count++)] = s.address;
    }
    pager_of_row_[std::size_t(rows_)] = pager;
}

std::vector<address_clash> address_index::clashes(const settings_record& next, const settings_record* now,
                                                  long restoring) const {
    long own = 0;
    if (now) {
        slots held{};
        for (int k = 0; k < 4; ++k) held[std::size_t(k)] = {now->address[k], now->flag(k) != 0};
        own = pager_holding(held);
    }
    const long restored =
        restoring > 0 && std::size_t(restoring) < pager_of_row_.size() ? pager_of_row_[std::size_t(restoring)] : 0;
    std::vector<address_clash> out;
    for (int k = 0; k < 4; ++k) {
        if (!next.flag(k)) continue;
        const std::uint32_t a = next.address[k];
        if (now && now->flag(k) && now->address[k] == a) continue;  // the pager holds it already
        const auto it = first_.find(a);
        if (it == first_.end()) continue;
        const address_grant* last = nullptr;
        for (std::int32_t n = it->second; n >= 0; n = grants_[std::size_t(n)].next) {
            const address_grant& g = grants_[std::size_t(n)].grant;
            if ((own != 0 && g.pager == own) || (restored != 0 && g.pager == restored)) continue;
            if (!last || g.row > last->row) last = &g;
        }
        if (last) out.push_back({k, a, *last});
    }
    return out;
}

}  // namespace pagerid
