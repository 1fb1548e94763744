// A writer port that fails in the middle of F2 or F3: the operation fails as
// a whole. F2 changes nothing (form, working image) and says "ERROR ! " as
// with no pager; F3 says "WRITE FAIL  ", checks and steps nothing; the
// journal says `link error` with the cause; the lines are left idle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "files/journal_file.hpp"
#include "link/pins.hpp"
#include "settings/codec.hpp"
#include "session/journal.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/pagers.hpp"
#include "support/run_binary.hpp"
#include "support/session.hpp"

using namespace pagerid;
using ::testing::HasSubstr;

namespace {

// Stands for a backend whose register access throws: from the Nth access of
// one kind after arm() on, it fails (every later one too when sticky).
class failing_port : public parallel_port {
public:
    explicit failing_port(parallel_port& inner) : inner_(inner) {}
    void arm(int reg, bool write, int nth, bool sticky = false) {
        reg_ = reg, write_ = write, nth_ = nth, sticky_ = sticky, seen_ = 0, armed_ = true;
    }
    std::uint8_t read(int reg) override {
        check(reg, false);
        return inner_.read(reg);
    }
    void write(int reg, std::uint8_t v) override {
        check(reg, true);
        inner_.write(reg, v);
    }
    void operation_starts() override { ++operations; }
    int fired = 0;
    int operations = 0;

private:
    void check(int reg, bool write) {
        if (!armed_ || reg != reg_ || write != write_) return;
        ++seen_;
        if (seen_ == nth_ || (sticky_ && seen_ > nth_)) {
            ++fired;
            throw port_error("test port: register " + std::to_string(reg) + (write ? " write" : " read") +
                             " failed");
        }
    }
    parallel_port& inner_;
    bool armed_ = false, write_ = false, sticky_ = false;
    int reg_ = 0, nth_ = 0, seen_ = 0;
};

struct failing_session : test::session {
    failing_session() : chip(r.clk, {}, test::stepping_pager()), port(w) {
        plug(port);
        std::string err;
        EXPECT_TRUE(j.open((dir.path() / "pagerid-journal.csv").string(), err)) << err;
        r.s.parts().journal = &j;
    }
    std::vector<std::string> journal() const {
        std::vector<std::string> rows;
        std::istringstream in(test::slurp(dir.path() / "pagerid-journal.csv"));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            rows.push_back(line);
        }
        return rows;
    }
    eeprom_93c46 chip;
    sim_writer w{&chip};
    failing_port port;
    journal_file j;
};

enum class op { read, write, check };

struct moment {
    const char* what;
    op during;
    int reg;     // 0 data, 1 status
    bool write;  // a write of the register, else a read
    int nth;     // counted from the key
    const char* cause;
};

const char* error_text = "text 300 370 14 \"ERROR ! \"";
const char* write_fail = "text 250 370 14 \"WRITE FAIL  \"";

}  // namespace

TEST(LinkError, AFailedAccessFailsTheWholeOperationAndChangesNothing) {
    const moment table[] = {
        {"F2, first status read", op::read, 1, false, 1, "test port: register 1 read failed"},
        {"F2, mid-read status", op::read, 1, false, 500, "test port: register 1 read failed"},
        {"F2, mid-read data write", op::read, 0, true, 1000, "test port: register 0 write failed"},
        {"F2, last status read", op::read, 1, false, 1024, "test port: register 1 read failed"},
        {"F3, first data read", op::write, 0, false, 1, "test port: register 0 read failed"},
        {"F3, mid-write data write", op::write, 0, true, 2000, "test port: register 0 write failed"},
        {"F3, first ready read", op::write, 1, false, 1, "test port: register 1 read failed"},
        {"F3, mid-check status", op::check, 1, false, 64 + 500, "test port: register 1 read failed"},
    };
    for (const moment& m : table) {
        SCOPED_TRACE(m.what);
        failing_session s;
        s.r.a.eeprom.fill(0x1234);  // the working image before the key
        s.r.a.eepary.fill(0x4321);
        const eeprom_image image_before = s.r.a.eeprom;
        const eeprom_image readback_before = s.r.a.eepary;
        settings_record rec = s.r.a.rec;
        rec.incmode = 1;  // a successful write would step address 1
        s.r.a.rec = rec;
        s.port.arm(m.reg, m.write, m.nth);

        const bool reading = m.during == op::read;
        EXPECT_EQ(s.run(reading ? "F2 x" : "F3 x"), scripted_keys::end_of_keys_status);
        ASSERT_EQ(s.port.fired, 1);
        EXPECT_EQ(s.count(reading ? error_text : write_fail), 1) << s.log();
        EXPECT_EQ(s.count("READ OK"), 0);
        EXPECT_EQ(s.count("WRITE OK"), 0);
        EXPECT_EQ(s.count("CHECK WRITING"), m.during == op::check ? 1 : 0) << "checked only after a whole write";
        EXPECT_EQ(s.count("bell"), 0) << "the dismissing key was the operation's";
        EXPECT_EQ(s.r.a.rec, rec) << "no setting read, no address stepped";
        EXPECT_EQ(s.r.a.eepary, readback_before) << "no read-back taken from a broken check";
        if (reading) {
            EXPECT_EQ(s.r.a.eeprom, image_before) << "a broken read leaves the working image";
        }

        const auto rows = s.journal();
        ASSERT_EQ(rows.size(), 1u);
        const std::string op_name = reading ? "read" : "write";
        EXPECT_THAT(rows[0], HasSubstr("," + op_name + ",link error," + m.cause + ","));
        if (reading) {
            EXPECT_EQ(rows[0].back(), ',') << "no image: nothing was read";
        }

        // Left between operations: CS and SK low.
        const std::uint8_t data = s.w.read(0);
        EXPECT_EQ(data & line::cs, 0);
        EXPECT_EQ(data & line::sk, 0);
        EXPECT_EQ(data & 0x70, 0x70) << "still powered";
    }
}

// A port that stays broken: the operation fails, the lines cannot be set
// idle either, and the run goes on to the next key.
TEST(LinkError, APortThatStaysBrokenFailsEachOperation) {
    failing_session s;
    s.port.arm(0, false, 1, true);
    EXPECT_EQ(s.run("F2 x F3 x F2 x"), scripted_keys::end_of_keys_status);
    EXPECT_EQ(s.count(error_text), 2);
    EXPECT_EQ(s.count(write_fail), 1);
    const auto rows = s.journal();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_THAT(row, HasSubstr(",link error,test port: register 0 read failed,"));
    EXPECT_EQ(s.chip.words(), test::stepping_pager()) << "nothing written";
}

// The port hears of each whole operation before it starts, the one moment a
// backend may get a lost device back: once per F2, once per F3 (its write
// and its check are one operation), never from F6 or the form's keys.
TEST(LinkError, EachReadAndWriteIsAnnouncedToThePortOnce) {
    failing_session s;
    s.port.operations = 0;
    EXPECT_EQ(s.run("F2 F3 F6 SPACE DOWN F2"), scripted_keys::end_of_keys_status);
    EXPECT_EQ(s.count("\"READ OK !\""), 2) << s.log();
    EXPECT_EQ(s.count("\"WRITE OK !\""), 1);
    EXPECT_EQ(s.port.operations, 3);
}
