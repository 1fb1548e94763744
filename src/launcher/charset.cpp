#include "launcher/charset.hpp"

#include <langinfo.h>

#include <clocale>
#include <string>

namespace pagerid {

slogan_choice slogan_choice_of(launch_options::slogan_reading asked) {
    using sr = launch_options::slogan_reading;
    slogan_choice c;
    c.asked = asked == sr::gb2312 ? slogan_encoding::gb2312
              : asked == sr::utf8 ? slogan_encoding::utf8
                                  : slogan_encoding::automatic;
    const char* was = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = was ? was : "C";
    // A locale the system does not have leaves the one before, and its
    // character set is no GB one.
    if (std::setlocale(LC_CTYPE, "")) {
        c.gb_locale = is_gb_charset(nl_langinfo(CODESET));
        std::setlocale(LC_CTYPE, before.c_str());
    }
    return c;
}

std::string locale_charset() {
    const char* was = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = was ? was : "C";
    std::string set;
    if (std::setlocale(LC_CTYPE, "")) {
        set = nl_langinfo(CODESET);
        std::setlocale(LC_CTYPE, before.c_str());
    }
    return set;
}

}  // namespace pagerid
