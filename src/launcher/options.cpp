#include "launcher/options.hpp"

#include <getopt.h>

#include <charconv>
#include <mutex>
#include <vector>

namespace pagerid {

namespace {

enum opt_id : int {
    opt_video = 256, opt_writer, opt_keys, opt_keys_file, opt_screenshot, opt_log, opt_trace,
    opt_clock, opt_scale, opt_journal, opt_link, opt_phase_us, opt_keys_end,
    opt_image, opt_settings, opt_json, opt_journal_row, opt_count, opt_force, opt_no_backup, opt_raw,
    opt_slogan_encoding, opt_wait_for_pager, opt_settle, opt_keep_going, opt_allow_reuse, opt_unique_addresses,
};

const option long_options[] = {
    {"video", required_argument, nullptr, opt_video},
    {"writer", required_argument, nullptr, opt_writer},
    {"keys", required_argument, nullptr, opt_keys},
    {"keys-file", required_argument, nullptr, opt_keys_file},
    {"keys-end", required_argument, nullptr, opt_keys_end},
    {"screenshot", required_argument, nullptr, opt_screenshot},
    {"log", required_argument, nullptr, opt_log},
    {"trace", required_argument, nullptr, opt_trace},
    {"clock", required_argument, nullptr, opt_clock},
    {"scale", required_argument, nullptr, opt_scale},
    {"dir", required_argument, nullptr, 'C'},
    {"journal", required_argument, nullptr, opt_journal},
    {"link", required_argument, nullptr, opt_link},
    {"phase-us", required_argument, nullptr, opt_phase_us},
    {"image", required_argument, nullptr, opt_image},
    {"settings", required_argument, nullptr, opt_settings},
    {"json", no_argument, nullptr, opt_json},
    {"journal-row", required_argument, nullptr, opt_journal_row},
    {"count", required_argument, nullptr, opt_count},
    {"force", no_argument, nullptr, opt_force},
    {"no-backup", no_argument, nullptr, opt_no_backup},
    {"raw", no_argument, nullptr, opt_raw},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"slogan-encoding", required_argument, nullptr, opt_slogan_encoding},
    {"wait-for-pager", no_argument, nullptr, opt_wait_for_pager},
    {"settle", required_argument, nullptr, opt_settle},
    {"keep-going", no_argument, nullptr, opt_keep_going},
    {"allow-reuse", optional_argument, nullptr, opt_allow_reuse},
    {"unique-addresses", no_argument, nullptr, opt_unique_addresses},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool whole_number(const std::string& v, long lo, long hi, long& out) {
    long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi) return false;
    out = n;
    return true;
}

// Seconds with at most three decimals ("0.3", "2"), lo..hi ms.
bool milliseconds(const std::string& v, long lo, long hi, std::uint32_t& out) {
    const auto dot = v.find('.');
    long whole = 0;
    if (!whole_number(v.substr(0, dot), 0, hi / 1000, whole)) return false;
    long ms = whole * 1000;
    if (dot != std::string::npos) {
        const std::string part = v.substr(dot + 1);
        if (part.empty() || part.size() > 3) return false;
        long frac = 0;
        if (!whole_number(part, 0, 999, frac)) return false;
        for (std::size_t i = part.size(); i < 3; ++i) frac *= 10;
        ms += frac;
    }
    if (ms < lo || ms > hi) return false;
    out = std::uint32_t(ms);
    return true;
}

// "1,3": bits 0 and 2.
bool address_slots(const std::string& v, unsigned& out) {
    unsigned bits = 0;
    std::size_t i = 0;
    while (i <= v.size()) {
        const auto comma = v.find(',', i);
        const std::string one = v.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        long k = 0;
        if (!whole_number(one, 1, 4, k)) return false;
        bits |= 1u << (k - 1);
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
    out = bits;
    return true;
}

// The long options an abbreviation could stand for.
std::string candidates(const std::string& arg) {
    const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos
                                                                              : arg.find('=') - 2);
    std::string out;
    for (const option* o = long_options; o->name; ++o)
        if (std::string(o->name).rfind(name, 0) == 0) out += std::string(out.empty() ? "" : ", ") + "--" + o->name;
    return out;
}

bool take(int id, const std::string& v, launch_options& out, std::string& error) {
    long n = 0;
    switch (id) {
        case opt_video:
            if (v == "window") out.vid = launch_options::video::window;
            else if (v == "headless") out.vid = launch_options::video::headless;
            else return error = "--video takes window or headless, not '" + v + "'", false;
            return true;
        case opt_clock:
            if (v == "real") out.clk = launch_options::clock_kind::real;
            else if (v == "virtual") out.clk = launch_options::clock_kind::virt;
            else return error = "--clock takes real or virtual, not '" + v + "'", false;
            return true;
        case opt_link:
            if (v == "standard") out.link = launch_options::link_kind::standard;
            else if (v == "fast") out.link = launch_options::link_kind::fast;
            else return error = "--link takes standard or fast, not '" + v + "'", false;
            return true;
        case opt_phase_us:
            if (!whole_number(v, 2, 976, n))
                return error = "--phase-us takes a whole number of microseconds from 2 to 976, not '" + v + "'",
                       false;
            out.phase_us = unsigned(n);
            out.phase_given = true;
            return true;
        case opt_scale:
            if (!whole_number(v, 1, 16, n))
                return error = "--scale takes a whole number from 1 to 16, not '" + v + "'", false;
            out.scale = int(n);
            return true;
        case opt_keys: out.keys_script += (out.keys_script.empty() ? "" : " ") + v; return true;
        case opt_keys_file: out.keys_file = v; return true;
        case opt_keys_end:
            if (v == "exit") out.keys_wait = false;
            else if (v == "wait") out.keys_wait = true;
            else return error = "--keys-end takes exit or wait, not '" + v + "'", false;
            return true;
        case opt_screenshot:
            if (v.empty()) return error = "--screenshot takes a file name", false;
            out.screenshot = v;
            return true;
        case opt_log:
            if (v.empty()) return error = "--log takes a file name", false;
            out.log = v;
            return true;
        case opt_trace:
            if (v.empty()) return error = "--trace takes a file name", false;
            out.trace = v;
            return true;
        case opt_writer: out.writers.push_back(v); return true;
        case opt_journal:
            if (v.empty()) return error = "--journal takes a file name or none", false;
            out.journal = v;
            out.journal_given = true;
            return true;
        case opt_image:
            if (v.empty()) return error = "--image takes a file name", false;
            out.image = v;
            return true;
        case opt_settings:
            if (v.empty()) return error = "--settings takes a file name", false;
            out.settings = v;
            return true;
        case opt_json: out.json = true; return true;
        case opt_force: out.force = true; return true;
        case opt_no_backup: out.no_backup = true; return true;
        case opt_raw: out.raw = true; return true;
        case 'q': out.verbosity = 0; out.quiet_given = true; return true;
        case 'v': out.verbosity = 2; out.verbose_given = true; return true;
        case opt_journal_row:
            if (!whole_number(v, -1000000000L, 1000000000L, n) || n == 0)
                return error = "--journal-row takes a row number, 1 the first, -1 the last, not '" + v + "'",
                       false;
            out.journal_row = n;
            out.journal_row_given = true;
            return true;
        case opt_count:
            if (v == "endless") n = 0;
            else if (!whole_number(v, 1, 1000000, n))
                return error = "--count takes a whole number of pagers from 1 to 1000000, or endless, not '" + v +
                               "'",
                       false;
            out.count = n;
            out.count_given = true;
            return true;
        case opt_wait_for_pager: out.wait_for_pager = true; return true;
        case opt_settle:
            if (!milliseconds(v, 0, 10000, out.settle_ms))
                return error = "--settle takes seconds from 0 to 10, at most three decimals (0.3), not '" + v + "'",
                       false;
            out.settle_given = true;
            return true;
        case opt_keep_going: out.keep_going = true; return true;
        case opt_allow_reuse:
            if (v.empty()) out.reuse_slots = 0xF;
            else if (!address_slots(v, out.reuse_slots))
                return error = "--allow-reuse takes the addresses that may repeat, 1 to 4, as 2 or 2,3, not '" + v +
                               "'",
                       false;
            return true;
        case opt_unique_addresses: out.unique_addresses = true; return true;
        case opt_slogan_encoding: {
            // Character set names in any case, as iconv takes them.
            std::string name;
            for (const char c : v) name += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            using sr = launch_options::slogan_reading;
            if (name == "auto") out.slogan = sr::automatic;
            else if (name == "gb2312") out.slogan = sr::gb2312;
            else if (name == "utf-8" || name == "utf8") out.slogan = sr::utf8;
            else return error = "--slogan-encoding takes auto, gb2312 or utf-8, not '" + v + "'", false;
            return true;
        }
        case 'C':
            if (v.empty()) return error = "--dir takes a folder", false;
            out.dir = v;
            return true;
        default: return false;
    }
}

// Which options go with which command word.
bool check_command(const launch_options& o, std::string& error) {
    using cw = launch_options::command_word;
    const char* word = o.command == cw::read     ? "read"
                       : o.command == cw::write  ? "write"
                       : o.command == cw::verify ? "verify"
                       : o.command == cw::probe  ? "probe"
                       : o.command == cw::show   ? "show"
                       : o.command == cw::diff   ? "diff"
                                                 : nullptr;
    if (!word) {
        const char* stray = !o.image.empty()      ? "--image"
                            : !o.settings.empty() ? "--settings"
                            : o.json              ? "--json"
                            : o.journal_row_given ? "--journal-row"
                            : o.count_given       ? "--count"
                            : o.force             ? "--force"
                            : o.no_backup         ? "--no-backup"
                            : o.raw               ? "--raw"
                            : o.wait_for_pager    ? "--wait-for-pager"
                            : o.settle_given      ? "--settle"
                            : o.keep_going        ? "--keep-going"
                            : o.reuse_slots != 0  ? "--allow-reuse"
                            : o.quiet_given       ? "--quiet"
                            : o.verbose_given     ? "--verbose"
                                                  : nullptr;
        if (stray)
            return error = std::string(stray) + " goes with a command word (read, write, verify, probe, show, diff)",
                   false;
        if (o.unique_addresses && !o.journal_on())
            return error = "--unique-addresses looks the addresses up in the journal: not with --journal=none", false;
        return true;
    }
    auto refuse = [&](const std::string& what) {
        error = what;
        return false;
    };
    const std::string w = word;
    if (!o.keys_script.empty() || !o.keys_file.empty() || !o.screenshot.empty() || o.scale != 0)
        return refuse("pagerid " + w + " shows no screen and reads no keys: --keys, --keys-file, --screenshot and "
                                       "--scale go with the form");
    if (o.quiet_given && o.verbose_given) return refuse("--quiet and --verbose say the opposite: give one");
    if (o.count_given && o.command != cw::write) return refuse("--count goes with pagerid write");
    if ((o.force || o.no_backup) && o.command != cw::write)
        return refuse(std::string(o.force ? "--force" : "--no-backup") + " goes with pagerid write");
    if (const char* batch = o.wait_for_pager ? "--wait-for-pager"
                            : o.settle_given ? "--settle"
                            : o.keep_going   ? "--keep-going"
                            : o.reuse_slots  ? "--allow-reuse"
                                             : nullptr;
        batch && o.command != cw::write)
        return refuse(std::string(batch) + " goes with pagerid write");
    if (o.settle_given && !o.wait_for_pager)
        return refuse("--settle is how long a pager must answer to count as put in: it goes with --wait-for-pager");
    if (o.unique_addresses)
        return refuse("--unique-addresses is for the form's F3: pagerid write looks every address up in the "
                      "journal anyway (--allow-reuse writes one given before all the same)");
    if (o.raw && (o.command != cw::read || o.image.empty()))
        return refuse("--raw goes with pagerid read --image=FILE: it saves the words whatever the checks say");
    const int sources = int(!o.image.empty()) + int(!o.settings.empty()) + int(o.journal_row_given);
    switch (o.command) {
        case cw::read:
            if (o.journal_row_given) return refuse("--journal-row goes with pagerid write");
            return true;
        case cw::write:
            if (sources != 1)
                return refuse("pagerid write takes one of --settings=FILE, --image=FILE or --journal-row=N");
            if (o.journal_row_given && !o.journal_on())
                return refuse("--journal-row needs a journal (not --journal=none)");
            return true;
        case cw::verify:
            if (o.journal_row_given) return refuse("--journal-row goes with pagerid write");
            if (sources != 1) return refuse("pagerid verify takes one of --settings=FILE or --image=FILE");
            return true;
        case cw::probe:
            if (sources != 0) return refuse("pagerid probe takes no --image, --settings or --journal-row");
            return true;
        case cw::show:
        case cw::diff: {
            const std::size_t want = o.command == cw::show ? 1 : 2;
            if (sources != 0)
                return refuse("pagerid " + w + " takes its files as arguments, not --image, --settings or --journal-row");
            if (o.files.size() != want)
                return refuse(o.command == cw::show ? "pagerid show takes one file (an image or a settings file; - for "
                                                      "standard input)"
                                                    : "pagerid diff takes two files (images or settings files)");
            if (o.command == cw::diff && o.files[0] == "-" && o.files[1] == "-")
                return refuse("pagerid diff reads standard input for one file at the most");
            if (!o.writers.empty() || !o.trace.empty() || o.link != launch_options::link_kind::standard)
                return refuse("pagerid " + w + " works on files alone: no --writer, --trace or --link");
            return true;
        }
        case cw::none: break;
    }
    return true;
}

// "-" names standard input or output wherever a file is read or written;
// each stream serves one of them at the most.
bool check_standard_streams(const launch_options& o, std::string& error) {
    using cw = launch_options::command_word;
    std::vector<std::string> out, in;
    if (o.image == "-") (o.command == cw::read ? out : in).push_back("--image=-");
    if (o.settings == "-") (o.command == cw::read ? out : in).push_back("--settings=-");
    if (o.json) out.push_back("--json");
    if (o.log == "-") out.push_back("--log=-");
    if (o.trace == "-") out.push_back("--trace=-");
    if (o.screenshot == "-") out.push_back("--screenshot=-");
    if (o.keys_file == "-") in.push_back("--keys-file=-");
    for (const auto& f : o.files)
        if (f == "-") in.push_back("pagerid " + std::string(o.command == cw::show ? "show" : "diff") + " -");
    if (o.command == cw::write && o.count != 1 && !o.wait_for_pager)
        in.push_back("--count (a line for each next pager)");
    auto both = [&error](const std::vector<std::string>& v, const char* stream) {
        error = v[0] + " and " + v[1] + " both want standard " + stream + ": give one of them a file";
        return false;
    };
    if (out.size() > 1) return both(out, "output");
    if (in.size() > 1) return both(in, "input");
    return true;
}

}  // namespace

bool launch_options::simulated_only() const {
    if (writers.empty()) return false;
    for (const auto& w : writers)
        if (!(w == "none" || w == "sim" || w.rfind("sim:", 0) == 0 || w.rfind("sim,", 0) == 0)) return false;
    return true;
}

const char* usage_text() {
    return "Usage: pagerid [OPTION]...\n"
           "  or:  pagerid read [--image=FILE] [--settings=FILE] [--raw] [OPTION]...\n"
           "  or:  pagerid write (--settings=FILE | --image=FILE | --journal-row=N) [--count=N] [OPTION]...\n"
           "  or:  pagerid verify (--settings=FILE | --image=FILE) [OPTION]...\n"
           "  or:  pagerid probe [--writer=...] [OPTION]...\n"
           "  or:  pagerid show FILE [OPTION]...\n"
           "  or:  pagerid diff FILE FILE [OPTION]...\n"
           "Program alphanumeric pagers through an ID writer on a PC parallel port or an FTDI\n"
           "USB adapter. Without a command word pagerid opens its form; with one it does that\n"
           "job and ends:\n"
           "  read    read the pager as F2 does and print its settings; save its 128-byte image\n"
           "          (--image) and/or a settings file like foreign.set (--settings)\n"
           "  write   write and verify the pager as F3 does: the settings of a settings file with\n"
           "          slogan.txt's lines, an image as it is, or the image of journal row N\n"
           "          (1 the first row, -1 the last); first the pager's words are kept in the\n"
           "          journal as a row of what it held (--no-backup skips that read)\n"
           "  verify  read the pager and compare it, naming the first word that differs\n"
           "  probe   list the parallel ports and FTDI adapters and whether a writer answers\n"
           "  show    decode an image or settings file, no writer needed\n"
           "  diff    compare two image or settings files word by word and by setting\n"
           "A FILE of - is standard input or output.\n"
           "\n"
           "  -C, --dir=DIR            work in DIR (made if missing): hzk16, slogan.txt,\n"
           "                           foreign.set and the journal are read and written there\n"
           "      --image=FILE         (read, write, verify) a pager image: 128 bytes, word 0 first,\n"
           "                           high byte first\n"
           "      --settings=FILE      (read, write, verify) a settings file in foreign.set's format\n"
           "      --journal-row=N      (write) the image of the journal's row N\n"
           "      --count=N            (write) N pagers in a row, the addresses stepping as INC MODE\n"
           "                           says; a line on standard input for each next pager\n"
           "      --count=endless      (write) pager after pager until a signal or the end of\n"
           "                           standard input, each checked as it comes\n"
           "      --wait-for-pager     (write) no key between pagers: the writer is watched (nothing\n"
           "                           written) and a pager is written once it has answered for the\n"
           "                           settle time, the next once the last is taken out; the bell\n"
           "                           rings once for a good pager, three times for a failed one\n"
           "      --settle=SECONDS     (write) how long a pager must answer, or stay silent, to count\n"
           "                           as put in or taken out (default 0.3)\n"
           "      --keep-going         (write) a pager that fails or is refused does not end the batch\n"
           "      --allow-reuse        (write) write an address the journal shows went to another\n"
           "                           pager all the same, and journal that; --allow-reuse=2,3 lets\n"
           "                           only ADDRESS 2 and 3 repeat (shared addresses)\n"
           "      --unique-addresses   F3 refuses an address the journal shows went to another pager\n"
           "      --force              (write) write an image that fails the checks of a read (no\n"
           "                           menu language, no mark 0x5AA5) as it stands\n"
           "      --no-backup          (write) do not read and journal what the pager held first\n"
           "      --raw                (read) save the words with --image whatever the checks say\n"
           "      --json               (read, write, verify, probe, show, diff) JSON Lines on\n"
           "                           standard output: one object per pager, device or file\n"
           "  -q, --quiet              (read, write, verify, probe, show, diff) print nothing but\n"
           "                           errors\n"
           "  -v, --verbose            (read, write, verify, probe, show, diff) say each step\n"
           "      --slogan-encoding=auto|gb2312|utf-8\n"
           "                           how slogan.txt is read; auto (default): UTF-8 after a\n"
           "                           byte order mark, else the reading its bytes are valid\n"
           "                           in, else the locale's character set\n"
           "      --journal=FILE|none  append a line per read and write to FILE\n"
           "                           (default pagerid-journal.csv in the working folder)\n"
           "      --link=standard|fast standard: 976 us clock phases (default); fast: --phase-us\n"
           "      --phase-us=N         the fast link's clock phase, 2..976 us (default 10;\n"
           "                           only with --link=fast)\n"
           "      --video=window|headless  show the screen in a window (default) or keep it in memory\n"
           "      --writer=auto        real parallel ports at 0x378, 0x278, 0x3BC, then an FTDI\n"
           "                           USB adapter (default)\n"
           "      --writer=ppdev:DEV[@0x278]  use ppdev device DEV as the port in that slot (default 0x378)\n"
           "      --writer=ftdi[:SERIAL]  an FT232R/FT232H USB adapter wired to the writer's lines\n"
           "      --writer=none        no port answers\n"
           "      --writer=sim[:FILE][,port=N][,nopager][,twp=US][,wp][,stuck=0|1][,flip=W:B][,plain=N]\n"
           "                           a simulated writer; FILE keeps the pager's 64 words\n"
           "                           ,seat=T1-T2 (may repeat): the pager is in it only from T1 to T2\n"
           "                           seconds of the run; ,seated=FILE: only while FILE exists\n"
           "      --keys=SCRIPT        key script (headless): F1..F12 UP DOWN LEFT RIGHT HOME END\n"
           "                           PGUP PGDN INS DEL TAB ENTER ESC SPACE BKSP ALT-<letter> #HH,\n"
           "                           anything else typed as it stands\n"
           "      --keys-file=FILE     key script read from FILE (a regular file of at most 1 MiB)\n"
           "      --keys-end=exit|wait when the script runs out: end with status 3 (default),\n"
           "                           or wait for a signal as an untouched keyboard would\n"
           "      --screenshot=FILE.png  write the screen as a palette PNG when it closes\n"
           "      --log=FILE           write drawn texts, bells, keys, pauses and the exit code\n"
           "      --trace=FILE         write every port access with its time\n"
           "      --clock=real|virtual default: real with a window, virtual headless\n"
           "      --scale=N            window scale (default: the largest that fits)\n"
           "  -h, --help               show this help\n"
           "  -V, --version            show the version and the licence\n"
           "\n"
           "The data files hzk16, slogan.txt and foreign.set are read from and written to the\n"
           "working folder (the current directory unless -C is given).\n"
           "Exit status of the form: 0 after a confirmed exit or a closed window; 1 when the\n"
           "screen, the font file or the writer is missing, the writer could not be powered\n"
           "down, a log, trace or screenshot could not be written, or the run stopped on a\n"
           "failure; 2 for a bad command line or a file or folder it names that cannot be used;\n"
           "3 when a key script ran out; 128 + N after signal N (SIGHUP, SIGINT, SIGQUIT,\n"
           "SIGPIPE, SIGTERM).\n"
           "Exit status of the command words: 0 done; 1 no writer answered, the device cannot be\n"
           "used, the writer could not be powered down, or standard output failed; 2 a bad\n"
           "command line, or a file it names that cannot be used, or a value no pager can hold\n"
           "(nothing was written); 4 the pager could not be read (its checks, no pager, the port\n"
           "failed); 5 the write or verify failed (a word differs, no chip answered, the port\n"
           "failed), or a batch stopped after some pagers (it says how many); 128 + N after\n"
           "signal N. diff: 0 the same, 1 different, 2 trouble.\n";
}

bool parse_options(const std::vector<std::string>& args, launch_options& out, std::string& error) {
    // getopt keeps its state in globals: one parse at a time.
    static std::mutex mu;
    std::lock_guard lk(mu);

    std::vector<std::string> store;
    store.reserve(args.size() + 1);
    store.push_back("pagerid");
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = int(store.size());

    optind = 0;  // a full re-initialisation in glibc
    opterr = 0;
more_options:
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), "+:C:hVqv", long_options, nullptr);
        if (c == -1) break;
        const std::string arg = before < argc ? store[std::size_t(before)] : "";
        if (c == '?') {
            if (arg.rfind("--", 0) == 0) {
                const std::string c2 = candidates(arg);
                if (c2.find(',') != std::string::npos)
                    error = "option '" + arg + "' is ambiguous; possibilities: " + c2;
                else
                    error = "unknown option '" + arg + "'";
            } else {
                error = std::string("unknown option '-") + char(optopt) + "'";
            }
            return false;
        }
        if (c == ':') {
            error = "option '" + arg + "' needs a value";
            return false;
        }
        if (c == 'h') {
            out.help = true;
            continue;
        }
        if (c == 'V') {
            out.version = true;
            continue;
        }
        if (!take(c, optarg ? optarg : "", out, error)) return false;
    }
    {
        // After "--" every argument is an operand.
        const bool ended = optind > 1 && optind <= argc && store[std::size_t(optind - 1)] == "--";
        while (optind < argc) {
            const std::string& word = store[std::size_t(optind)];
            optind += 1;
            using cw = launch_options::command_word;
            if (out.command == cw::none) {
                if (word == "read") out.command = cw::read;
                else if (word == "write") out.command = cw::write;
                else if (word == "verify") out.command = cw::verify;
                else if (word == "probe") out.command = cw::probe;
                else if (word == "show") out.command = cw::show;
                else if (word == "diff") out.command = cw::diff;
                else {
                    error = "unexpected argument '" + word +
                            "' (the command words are read, write, verify, probe, show and diff)";
                    return false;
                }
            } else if (out.command == cw::show || out.command == cw::diff) {
                out.files.push_back(word);
            } else {
                error = "unexpected argument '" + word + "' (one command word at a time)";
                return false;
            }
            // The options after the word, as before it.
            if (!ended) goto more_options;
        }
    }
    if (!check_command(out, error)) return false;
    if (!check_standard_streams(out, error)) return false;
    if (out.vid == launch_options::video::window && (!out.keys_script.empty() || !out.keys_file.empty())) {
        error = "--keys and --keys-file need --video=headless (the window reads the keyboard)";
        return false;
    }
    if (out.phase_given && out.link != launch_options::link_kind::fast) {
        error = "--phase-us sets the fast link's clock phase: it needs --link=fast";
        return false;
    }
    for (const auto& w : out.writers) {
        const bool sim = w == "sim" || w.rfind("sim:", 0) == 0 || w.rfind("sim,", 0) == 0;
        if (!sim && out.writers.size() > 1) {
            error = "only simulated writers (--writer=sim...) may be given more than once";
            return false;
        }
    }
    return true;
}

std::string version_text() {
    return std::string("pagerid ") + PAGERID_VERSION +
           "\nLicence: GPL-2.0-or-later (see the LICENSE file shipped with pagerid).\n"
           "The font file hzk16 is made from GNU Unifont (GPL-2.0-or-later with the font embedding\n"
           "exception, or SIL OFL 1.1).\n";
}

}  // namespace pagerid
