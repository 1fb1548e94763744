// The command words as a Linux shell expects them, on the built program: -
// for standard input or output wherever a file is read or written, JSON
// Lines from every word that a JSON parser takes, --quiet saying nothing on
// success, and the words that need no writer at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/command_bench.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using bench = test::command_bench;
using test::bytes_of;
using test::good_pager;
using test::pager_bytes;

// Each line of text through Python's json module: "ok" for each that
// parses as one object, else the error.
std::string json_lines_parse(const fs::path& dir, const std::string& text) {
    // The text goes through a file, not the command line, so quotes, backslashes and newlines in
    // the JSON reach Python as they are.
    test::write_file(dir / ".json.txt", text);
    // The directory and the Python code each stand in shell single quotes, so neither may hold
    // one, and the Python strings use double quotes. Because standard error is joined in, a parse
    // error's traceback becomes part of the returned text: the caller's comparison with "ok" lines
    // fails and shows the reason.
    const std::string cmd = "cd '" + dir.string() +
                            "' && python3 -c 'import json,sys\n"
                            "for l in open(\".json.txt\", encoding=\"utf-8\"):\n"
                            "  o = json.loads(l); print(\"ok\" if isinstance(o, dict) else \"not an object\")' 2>&1";
    return test::shell_output(cmd);
}

}  // namespace

// Each row runs in its own bench with pager.bin put there, gets its own standard input, and is
// judged by the exit status, by the absence of a file named "-", and then by the row's own check.
TEST(Stdio, ADashIsStandardInputOrOutputForEveryFileOption) {
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::string in;                  // standard input
        int status;
        // May be left empty, as in the verify row, where the exit status alone says whether the
        // images agreed.
        std::function<void(bench&, const test::run_result&)> check;
    };
    // Used as standard input and as expected output. The checks capture it by reference, so it has
    // to be declared before the rows and outlive them.
    const std::string image = bytes_of(good_pager());
    const row rows[] = {
        {"read --image=- gives the image and nothing else",
         {"read", "--writer=sim:pager.bin", "--image=-"}, "", 0,
         [&](bench&, const test::run_result& r) { EXPECT_EQ(r.out, image); }},
        {"read --settings=- gives a settings file",
         {"read", "--writer=sim:pager.bin", "--settings=-"}, "", 0,
         [&](bench& b, const test::run_result& r) {
             // A second run saves the same settings to a real file, which gives the expected text.
             // A failed ASSERT leaves only this lambda, so the remaining rows still run.
             ASSERT_EQ(b.run({"read", "--writer=sim:pager.bin", "--settings=kept.set"}).status, 0);
             // The two texts come from separate runs, so a settings file must hold nothing that
             // changes from one run to the next.
             EXPECT_EQ(r.out, b.file("kept.set"));
         }},
        {"write --image=- takes the image from standard input",
         {"write", "--writer=sim:blank.bin", "--image=-"}, image, 0,
         [&](bench& b, const test::run_result&) { EXPECT_EQ(b.file("blank.bin"), image); }},
        {"write --settings=- takes a settings file",
         {"write", "--writer=sim:blank.bin", "--settings=-"},
         std::string(reinterpret_cast<const char*>(test::settings_file_for(good_pager()).data()),
                     test::settings_file_for(good_pager()).size()),
         0, [&](bench& b, const test::run_result&) {
             // The row looks at word 0 alone. That shows the settings arrived through standard
             // input, but says nothing of the other words.
             EXPECT_EQ(test::pager_words(test::read_file(b.dir.path() / "blank.bin"))[0], good_pager()[0]);
         }},
        {"verify --image=- compares with standard input",
         {"verify", "--writer=sim:pager.bin", "--image=-"}, image, 0, {}},
        {"a short image on standard input is named as such",
         {"write", "--writer=sim:pager.bin", "--image=-"}, "short", 2,
         [&](bench&, const test::run_result& r) {
             // The five bytes of "short" cannot make a 128-byte image. The message has to say
             // "standard input", since "-" would tell the user little.
             EXPECT_NE(r.err.find("standard input is no pager image"), std::string::npos) << r.err;
         }},
        {"show - decodes standard input", {"show", "-"}, image, 0,
         [&](bench&, const test::run_result& r) {
             EXPECT_NE(r.out.find("ADDRESS 1   12345 on\n"), std::string::npos) << r.out;
         }},
        {"diff - FILE compares standard input with a file", {"diff", "-", "pager.bin"}, image, 0,
         [&](bench&, const test::run_result& r) { EXPECT_EQ(r.out, ""); }},
        {"--log=- writes the form's log on standard output",
         {"--video=headless", "--writer=sim:pager.bin", "--keys=ESC Y", "--log=-"}, "", 0,
         [&](bench&, const test::run_result& r) {
             // ESC brings up this question and Y answers it, so the run ends by itself and the
             // text looked for comes from those same keys.
             EXPECT_NE(r.out.find("text 50 370 10 \" EXIT  PROGRAM , Yes or No ?   (Y/N)  ?\"\n"), std::string::npos)
                 << r.out;
         }},
        {"--trace=- writes the port accesses on standard output",
         {"--video=headless", "--writer=sim:pager.bin", "--keys=ESC Y", "--trace=-"}, "", 0,
         [&](bench&, const test::run_result& r) {
             // A trace can be long, so a failure shows its first 200 characters only.
             EXPECT_NE(r.out.find(" outw 0x378 0x0055\n"), std::string::npos) << r.out.substr(0, 200);
         }},
        {"--screenshot=- writes the PNG on standard output",
         {"--video=headless", "--writer=sim:pager.bin", "--keys=ESC Y", "--screenshot=-"}, "", 0,
         [&](bench&, const test::run_result& r) { EXPECT_EQ(r.out.substr(1, 3), "PNG"); }},
        {"--keys-file=- reads the key script from standard input",
         {"--video=headless", "--writer=sim:pager.bin", "--keys-file=-", "--log=l.txt"}, "F2 ESC Y", 0,
         [&](bench& b, const test::run_result&) {
             // The log goes to a file here, which leaves standard input to the key script. F2 in
             // that script must have been carried out for the log to hold this text.
             EXPECT_NE(b.file("l.txt").find("\"READ OK !\""), std::string::npos);
         }},
        {"two outputs on standard output are refused",
         {"read", "--writer=sim:pager.bin", "--image=-", "--json"}, "", 2,
         [&](bench&, const test::run_result& r) {
             // Two outputs mixed on one stream could not be told apart again, so the command line
             // is refused with status 2 and the message names both options.
             EXPECT_NE(r.err.find("--image=- and --json both want standard output"), std::string::npos) << r.err;
         }},
        {"an image on standard input and a batch's next-pager lines are refused",
         {"write", "--writer=sim:pager.bin", "--image=-", "--count=2"}, image, 2,
         [&](bench&, const test::run_result& r) {
             // With --count=2 the program waits for a line before the second pager, and the image
             // has already claimed the same stream.
             EXPECT_NE(r.err.find("both want standard input"), std::string::npos) << r.err;
         }},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        // A new bench for each row keeps a pager written by one row, or a stray file, from
        // changing the result of the next.
        bench b;
        b.put("pager.bin", pager_bytes(good_pager()));
        const auto r = test::run_pagerid_input(b.dir.path(), rw.args, rw.in);
        EXPECT_EQ(r.status, rw.status) << r.err;
        // A program that took "-" for an ordinary name would create this file in the bench's
        // directory, where it runs, and could still exit with status 0.
        EXPECT_FALSE(b.exists("-")) << "no file named -";
        // Calling an empty std::function throws std::bad_function_call, so rows without a check
        // have to be passed over.
        if (rw.check) rw.check(b, r);
    }
}

TEST(JsonLines, EveryCommandWordGivesObjectsAJsonParserTakes) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    b.put("image.bin", pager_bytes(good_pager(0xB000)));
    struct row {
        std::vector<std::string> args;
        std::string in;
        int status;
        // The exact number of objects expected. The batch write of two pagers gives 3: one for
        // each pager and one summary.
        std::size_t lines;
        const char* has;
    };
    // The batch row's single newline on standard input is the go-ahead for its second pager. The
    // diff row expects one object, for word 57, the one word in which image.bin differs from
    // pager.bin.
    const row rows[] = {
        {{"read", "--writer=sim:pager.bin"}, "", 0, 1, "\"outcome\": \"read ok\""},
        {{"read", "--writer=sim:empty.bin,nopager"}, "", 4, 1, "\"outcome\": \"no pager\""},
        {{"write", "--writer=sim:pager.bin", "--image=image.bin", "--count=2"}, "\n", 0, 3, "\"summary\": true"},
        {{"write", "--writer=sim:pager.bin,wp", "--image=image.bin"}, "", 5, 1, "\"outcome\": \"write fail\""},
        {{"verify", "--writer=sim:pager.bin", "--image=pager.bin"}, "", 0, 1, "\"outcome\": \"verified\""},
        {{"verify", "--writer=sim:other.bin", "--image=image.bin"}, "", 5, 1, "\"outcome\": \"differs\""},
        {{"probe", "--writer=sim:pager.bin"}, "", 0, 1, "\"writer\": \"answers\""},
        {{"show", "image.bin"}, "", 0, 1, "\"ADDRESS 1\": 12345"},
        {{"diff", "pager.bin", "image.bin"}, "", 1, 1, "\"word\": 57"},
    };
    for (const auto& rw : rows) {
        // The write rows change pager.bin, so it is put back each time. Otherwise the batch row
        // would leave it equal to image.bin, and the last row's diff would find nothing and return
        // 0, not 1.
        b.put("pager.bin", pager_bytes(good_pager()));
        std::vector<std::string> args = rw.args;
        args.push_back("--json");
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto r = test::run_pagerid_input(b.dir.path(), args, rw.in);
        EXPECT_EQ(r.status, rw.status) << r.err;
        std::string oks;
        // For 3 lines this builds "ok\nok\nok\n". As the whole result is compared, a missing line,
        // an extra one or one that is no object fails the row.
        for (std::size_t i = 0; i < rw.lines; ++i) oks += "ok\n";
        EXPECT_EQ(json_lines_parse(b.dir.path(), r.out), oks) << r.out;
        // This searches the raw output, so the blank after the colon counts, although a JSON
        // parser would not care.
        EXPECT_NE(r.out.find(rw.has), std::string::npos) << r.out;
    }
}

TEST(Quiet, NothingIsPrintedOnSuccessAndErrorsStill) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    // The first list spells out its type because bare nested braces give the compiler nothing to
    // deduce the element type from. The runs share one bench: the write puts back the image the
    // pager already holds, so the later rows see the same bytes.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "--writer=sim:pager.bin", "-q"},
          {"write", "--writer=sim:pager.bin", "--image=pager.bin", "--quiet"},
          {"verify", "--writer=sim:pager.bin", "--image=pager.bin", "-q"},
          {"show", "pager.bin", "-q"},
          {"diff", "pager.bin", "pager.bin", "-q"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = b.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Standard error must be empty too, since a write without --quiet reports its success
        // there.
        EXPECT_EQ(r.err, "");
    }
    // Being quiet covers success only: the reason for a failure still goes to standard error, with
    // the usual status 4.
    const auto failed = b.run({"read", "--writer=sim:empty.bin,nopager", "-q"});
    EXPECT_EQ(failed.status, 4);
    EXPECT_NE(failed.err.find("read failed: no pager"), std::string::npos) << failed.err;
    // The opposite option, on a write that succeeds: -v tells which slot answered and what reading
    // the pager before the write gave.
    const auto loud = b.run({"write", "--writer=sim:pager.bin", "--image=pager.bin", "-v"});
    EXPECT_NE(loud.err.find("writer found in slot 1"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("held before: read ok"), std::string::npos) << loud.err;
}
