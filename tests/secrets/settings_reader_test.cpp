// The settings file is read by hand, into memory that is overwritten (it holds the service
// account): the INI forms that a user writes come out as QSettings would give them.
#include "app/app_settings.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SettingsReader, ReadsTheFormsOfAnIniFile)
{
    struct Case {
        const char* what;
        std::string file;
        std::string password;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"blanks around the equals sign and the value", "[service]\n  password =  a b  \nhost=h\n", "a b", "h"},
        {"Windows line ends", "[service]\r\npassword=pw\r\nhost=h\r\n", "pw", "h"},
        {"comment lines and a comment after the value",
         "; settings\n# more\n[service]\npassword=pw ; not this\nhost=h\n", "pw", "h"},
        {"quotes keep blanks and semicolons", "[service]\npassword=\" p;w \"\nhost=h\n", " p;w ", "h"},
        {"backslash escapes", "[service]\npassword=\"a\\\"b\\\\c\"\n", "a\"b\\c", ""},
        {"a key of another section is another key", "[other]\npassword=x\nhost=y\n[service]\nhost=h\n", "", "h"},
        {"the last of two wins", "[service]\npassword=one\npassword=two\n", "two", ""},
        {"a line without an equals sign is passed over", "[service]\ngarbage\npassword=pw\n", "pw", ""},
    };
    TempDir dir;
    const auto path = dir.path() / "settings.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.file);
        const AppSettings settings = LoadAppSettings(path.string());
        EXPECT_EQ(settings.service.password, c.password);
        EXPECT_EQ(settings.service.host, c.host);
    }
}

} // namespace
