// The launcher's look at the locale for slogan.txt: the character set of the
// locale the environment names, the program's own locale put back.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>

#include "launcher/charset.hpp"
#include "support/gb_locale.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

// The locale variables as they were, set again at the end.
class saved_env {
public:
    saved_env() {
        for (const char* n : names)
            if (const char* v = std::getenv(n)) was_[n] = v;
    }
    ~saved_env() {
        for (const char* n : names) {
            if (was_.count(n)) ::setenv(n, was_[n].c_str(), 1);
            else ::unsetenv(n);
        }
    }
    static constexpr const char* names[] = {"LOCPATH", "LC_ALL", "LC_CTYPE", "LANG"};

private:
    std::map<std::string, std::string> was_;
};

}  // namespace

TEST(Charset, TheEnvironmentsLocaleDecidesAndTheProgramsStays) {
    test::scoped_tempdir dir;
    std::string why;
    ASSERT_TRUE(test::make_gb_locale(dir.path(), why)) << why;
    saved_env keep;
    struct row {
        const char* what;
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool gb;
    };
    const row rows[] = {
        {"LC_ALL names the GB locale", test::gb_locale_name, nullptr, nullptr, true},
        {"LC_CTYPE does", nullptr, test::gb_locale_name, "C", true},
        {"LANG does", nullptr, nullptr, test::gb_locale_name, true},
        {"LC_ALL comes first", "C", test::gb_locale_name, nullptr, false},
        {"no locale at all", nullptr, nullptr, nullptr, false},
        {"a locale the system does not have", "xx_XX.GB2312", nullptr, nullptr, false},
    };
    using sr = launch_options::slogan_reading;
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        ::setenv("LOCPATH", dir.path().c_str(), 1);
        auto put = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
        put("LC_ALL", rw.lc_all);
        put("LC_CTYPE", rw.lc_ctype);
        put("LANG", rw.lang);
        const std::string before = std::setlocale(LC_CTYPE, nullptr);
        for (const auto& [asked, want] : {std::pair{sr::automatic, slogan_encoding::automatic},
                                          std::pair{sr::gb2312, slogan_encoding::gb2312},
                                          std::pair{sr::utf8, slogan_encoding::utf8}}) {
            const slogan_choice c = slogan_choice_of(asked);
            EXPECT_EQ(c.asked, want);
            EXPECT_EQ(c.gb_locale, rw.gb);
        }
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before) << "the program's own locale is put back";
    }
}
