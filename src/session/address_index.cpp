#include "session/address_index.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pagerid {

namespace {

// Journals grow by a row of some 400 bytes per read or write: a million
// rows fit.
constexpr std::size_t most_bytes = std::size_t(512) << 20;

// One field of a CSV record at i, read by the rules the journal's own
// reader keeps (a quote anywhere opens quoting, "" inside is a quote, a
// line end inside quotes is part of the field); i is left on the comma or
// line end after it, or at the end. The field as it stands, its quotes
// dropped when it is one quoted run; a CR before the line end dropped.
std::string_view field_at(std::string_view t, std::size_t& i) {
    const char* b = t.data();
    const std::size_t n = t.size();
    const std::size_t start = i;
    bool quoted = false, quotes = false;
    while (i < n) {
        if (quoted) {
            const void* q = std::memchr(b + i, '"', n - i);
            if (!q) {
                i = n;
                break;
            }
            i = std::size_t(static_cast<const char*>(q) - b);
            if (i + 1 < n && b[i + 1] == '"') {
                i += 2;
                continue;
            }
            quoted = false;
            ++i;
            continue;
        }
        const char c = b[i];
        if (c == ',' || c == '\n') break;
        if (c == '"') quoted = quotes = true;
        ++i;
    }
    std::string_view v = t.substr(start, i - start);
    if (!v.empty() && v.back() == '\r' && !quoted) v.remove_suffix(1);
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

// One record from i: fields 0..want into out (all of them when want < 0),
// the rest skipped. The index after its line end; ended says whether it had one.
std::size_t record_at(std::string_view t, std::size_t i, int want, std::vector<std::string_view>& out,
                      bool& ended) {
    out.clear();
    for (;;) {
        const std::string_view v = field_at(t, i);
        out.push_back(v);
        if (i >= t.size()) {
            ended = false;
            return i;
        }
        if (t[i] == '\n') {
            ended = true;
            return i + 1;
        }
        ++i;  // the comma
        if (want >= 0 && int(out.size()) > want) return skip_record(t, i, ended);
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
    given_.clear();
    held_.clear();
    pager_of_row_.clear();
    open_row_ = false;
}

bool address_index::update(journal_file& j, std::string& error) {
    journal_mark mark = mark_;
    std::string text;
    bool fresh = false;
    if (!j.read_since(mark, most_bytes, text, fresh, error)) {
        error = "cannot read the journal " + error;
        return false;
    }
    address_index next;
    address_index* into = this;
    if (fresh) into = &next;  // the index stays as it was should the new text fail
    if (!into->take(text, error)) {
        error = j.path() + " is no journal: " + error;
        return false;
    }
    if (fresh) *this = std::move(next);
    mark_ = mark;
    return true;
}

bool address_index::take_header(std::string_view line, std::string& error) {
    std::vector<std::string_view> names;
    bool ended = false;
    record_at(line, 0, -1, names, ended);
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
    fields.reserve(std::size_t(last_col_ + 2 > 16 ? last_col_ + 2 : 16));
    while (i < text.size()) {
        bool ended = false;
        if (!header_) {
            const std::size_t from = i;
            i = record_at(text, i, -1, fields, ended);
            if (!take_header(text.substr(from, i - from), error)) return false;
            open_row_ = !ended;
            continue;
        }
        i = record_at(text, i, last_col_, fields, ended);
        take_row(fields);
        open_row_ = !ended;
    }
    return true;
}

long address_index::pager_holding(const slots& held) const {
    for (int k = 0; k < 4; ++k) {
        const slot_value& s = held[std::size_t(k)];
        if (!s.on) continue;
        const auto it = given_.find(s.address);
        if (it == given_.end()) continue;
        for (const address_grant& g : it->second)
            if (g.slot == k) return g.pager;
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
    // The pager is written anew: what it held is no longer its.
    std::vector<std::uint32_t>& mine = held_[pager];
    for (std::uint32_t a : mine) {
        const auto it = given_.find(a);
        if (it == given_.end()) continue;
        std::erase_if(it->second, [pager](const address_grant& g) { return g.pager == pager; });
        if (it->second.empty()) given_.erase(it);
    }
    mine.clear();
    const std::array<char, 17> when = minute_of(at(f, col_time_));
    for (int k = 0; k < 4; ++k) {
        const slot_value& s = now[std::size_t(k)];
        if (!s.on) continue;
        given_[s.address].push_back({rows_, pager, k, when});
        mine.push_back(s.address);
    }
    pager_of_row_[rows_] = pager;
}

std::vector<address_clash> address_index::clashes(const settings_record& next, const settings_record* now,
                                                  long restoring) const {
    long own = 0;
    if (now) {
        slots held{};
        for (int k = 0; k < 4; ++k) held[std::size_t(k)] = {now->address[k], now->flag(k) != 0};
        own = pager_holding(held);
    }
    long restored = 0;
    if (restoring > 0)
        if (const auto it = pager_of_row_.find(restoring); it != pager_of_row_.end()) restored = it->second;
    std::vector<address_clash> out;
    for (int k = 0; k < 4; ++k) {
        if (!next.flag(k)) continue;
        const std::uint32_t a = next.address[k];
        if (now && now->flag(k) && now->address[k] == a) continue;  // the pager holds it already
        const auto it = given_.find(a);
        if (it == given_.end()) continue;
        const address_grant* last = nullptr;
        for (const address_grant& g : it->second) {
            if ((own != 0 && g.pager == own) || (restored != 0 && g.pager == restored)) continue;
            if (!last || g.row > last->row) last = &g;
        }
        if (last) out.push_back({k, a, *last});
    }
    return out;
}

}  // namespace pagerid
