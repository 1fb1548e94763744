// The launcher's table of writer backends: every value finds its backend by
// prefix, and the writers set up are named for the window title.
#include <gtest/gtest.h>

#include "launcher/writers.hpp"
#include "support/rig.hpp"

using namespace pagerid;

TEST(WriterTable, EveryBackendHasItsPrefix) {
    std::vector<std::string> prefixes;
    for (const auto& b : writer_backends()) prefixes.push_back(b.prefix);
    EXPECT_EQ(prefixes, (std::vector<std::string>{"auto", "none", "ppdev", "sim", "ftdi"}));
}

TEST(WriterTable, ValuesGoToTheirBackend) {
    test::scoped_tempdir dir;
    struct row {
        std::vector<std::string> values;
        writer_error want;
        const char* described;
    };
    const row rows[] = {
        {{"none"}, writer_error::none, "no writer"},
        {{"sim"}, writer_error::none, "simulated writer"},
        {{"sim:pager.bin,twp=6000"}, writer_error::none, "simulated writer (pager.bin)"},
        {{"sim,port=2", "sim:b.bin,port=3"}, writer_error::none, "simulated writer, simulated writer (b.bin)"},
        {{"simulated"}, writer_error::bad_value, ""},
        {{"ppdev:"}, writer_error::bad_value, ""},
        {{"ppdev:/dev/parport0@0x3F8"}, writer_error::bad_value, ""},
        // A device that is missing or no ppdev port ends the run as no writer does.
        {{"ppdev:missing/parport0"}, writer_error::unusable, ""},
        {{"ppdev:/dev/null"}, writer_error::unusable, ""},
        {{"ftdi:"}, writer_error::bad_value, ""},
        {{"sideways"}, writer_error::bad_value, ""},
    };
    for (const auto& rw : rows) {
        virtual_clock clk;
        writer_setup ws(clk);
        std::string error;
        EXPECT_EQ(set_up_writers(rw.values, ws, error), rw.want) << rw.values[0] << ": " << error;
        if (rw.want == writer_error::none) EXPECT_EQ(describe_writers(ws), rw.described) << rw.values[0];
        else EXPECT_FALSE(error.empty()) << rw.values[0];
    }
}
