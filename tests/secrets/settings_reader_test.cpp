// The settings file is read by hand, into memory that is overwritten (it holds the service
// account). Measured here against QSettings itself: the files that a user writes read as
// QSettings reads them, and every text that Qt's own writer stores reads back as it was stored.
#include "app/app_settings.h"

#include "support/temp_dir.h"

#include <QRect>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// Pairs each INI key with the AppSettings member it fills. Both readers below and
// ExpectSameSettings walk this one list, so field i of two settings objects is always the same
// setting. A new setting added here is read by QSettings and compared in every test without
// further change.
std::vector<std::pair<const char*, std::string*>> Fields(AppSettings& settings)
{
    return {{"service/host", &settings.service.host},         {"service/api_path", &settings.service.apiPath},
            {"service/token_path", &settings.service.tokenPath}, {"service/user", &settings.service.user},
            {"service/password", &settings.service.password},  {"service/ca_bundle", &settings.service.caBundlePath},
            {"shop/url", &settings.shopUrl}};
}

// The settings as QSettings gives them: a key that it does not hold keeps its default.
AppSettings ReadWithQSettings(const std::string& path)
{
    const QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    AppSettings settings;
    for (const auto& [key, target] : Fields(settings)) {
        // Only a key QSettings holds overwrites the default. The value goes through
        // QVariant::toString, so a value QSettings reads as a list or as another type can come out
        // empty; the cases below record where that happens.
        if (file.contains(key)) *target = file.value(key).toString().toStdString();
    }
    return settings;
}

// Both settings are taken by value because Fields needs non-const references to hand out member
// pointers.
void ExpectSameSettings(AppSettings ours, AppSettings qt)
{
    const auto qtFields = Fields(qt);
    const auto ourFields = Fields(ours);
    for (size_t i = 0; i < ourFields.size(); ++i) {
        // The key name goes into the failure message, so a mismatch names the setting that
        // differs.
        EXPECT_EQ(*ourFields[i].second, *qtFields[i].second) << ourFields[i].first;
    }
}

// One hand-written file with the password and host both readers are expected to give. The other
// five settings are checked only for agreement with QSettings.
struct HandWritten {
    const char* what;
    std::string file;
    std::string password; // as both read it
    std::string host;
};

// Each case in a file of its own: QSettings keeps what it read of a path while the file's size and
// time stay the same.
std::string WriteCase(const TempDir& dir, size_t index, const std::string& content)
{
    const auto path = dir.path() / ("case-" + std::to_string(index) + ".ini");
    WriteFile(path, content);
    // The path is returned as a string because LoadAppSettings and the QSettings constructor above
    // both take it in that form.
    return path.string();
}

TEST(SettingsReader, ReadsHandWrittenFilesAsQSettingsDoes)
{
    // A value much longer than any other case, compared whole, so a reader that cut values short
    // would fail here.
    const std::string longPassword(150, 'L');
    // Expectations holding a null character use the "s" suffix. A plain literal such as "a\0b"
    // would build a std::string of just "a", because construction stops at the first null. Rows
    // with an empty host have no host line, or one both readers drop.
    const std::vector<HandWritten> cases = {
        {"line feeds", "[service]\nhost=h\npassword=pw\n", "pw", "h"},
        {"a byte-order mark and Windows line ends", "\xEF\xBB\xBF[service]\r\nhost=h\r\npassword=pw\r\n", "pw", "h"},
        {"carriage returns alone", "[service]\rhost=h\rpassword=pw\r", "pw", "h"},
        {"a line break pair the other way round", "[service]\n\rhost=h\n\rpassword=pw\n\r", "pw", "h"},
        {"a comment after the section's header", "[service] ; the update service\nhost=h\npassword=pw\n", "pw", "h"},
        {"a header without its bracket", "[service\nhost=h\npassword=pw\n", "pw", "h"},
        {"blanks around names and values", "[ service ]\n  password \t=  a b \t \n\thost = h\n", "a b", "h"},
        {"comment lines and comments after values",
         "; settings\n   ; indented\n[service]\npassword=pw ; not this\nhost=h;x\n", "pw", "h"},
        {"a \"#\" line is a key of its own, not ours", "[service]\n# note\n#password=x\npassword=pw\n#host=y\nhost=h\n",
         "pw", "h"},
        {"quotes keep blanks, \";\", \",\" and \"=\"", "[service]\npassword=\" p;w,= \"\nhost=\"h\"\n", " p;w,= ", "h"},
        {"quotes in the middle; blanks after a closing quote are passed over",
         "[service]\npassword=pa\"ss wo\"rd\nhost=\"h\"  i  \n", "pass word", "hi  "},
        {"an unquoted \"=\" in a value", "[service]\npassword=a=b\n", "a=b", ""},
        {"escapes inside quotes", "[service]\npassword=\"a\\\"b\\\\c\\td\\ne\\x41\\101\\'\\?\"\n",
         "a\"b\\c\td\neAA'?", ""},
        {"escapes outside quotes, older writers' \\x and octal codes",
         "[service]\npassword=p\\xe4ss\\;x\\101\\x20ac\\q\\8\nhost=h\\x\n", "p\xC3\xA4ssxA\xE2\x82\xAC", "h"},
        {"an escaped blank at the end stays, the blanks after it go", "[service]\npassword=ab \\t  \nhost=h\n",
         "ab \t", "h"},
        {"a null character", "[service]\npassword=\"a\\0b\"\n", "a\0b"s, ""},
        {"surrogate pairs by escape, and halves alone",
         "[service]\npassword=\\xd83d\\xde00|\\xd83d|\\xde00|\\xd83d\"\"\\xde00\n",
         "\xF0\x9F\x98\x80|?|?|\xF0\x9F\x98\x80", ""},
        {"a backslash continues the line", "[service]\npassword=ab\\\ncd\nhost=h\\\r\ni\r\n", "abcd", "hi"},
        {"a quoted line break", "[service]\npassword=\"ab\ncd\"\nhost=h\n", "ab\ncd", "h"},
        {"an open quote runs to the end of the file", "[service]\npassword=\"pw\nhost=h\n", "pw\nhost=h\n", ""},
        {"a lone backslash at the very end keeps the blanks before it", "[service]\nhost=h\npassword=abc  \\",
         "abc  ", "h"},
        {"\"@@\" stands for \"@\"", "[service]\npassword=@@pw\nhost=@h\n", "@pw", "@h"},
        {"text with a null character, and bytes, in Qt's typed forms",
         "[service]\npassword=@String(a\\0b)\nhost=\"@ByteArray(h\\xc3\\xa4)\"\n", "a\0b"s, "h\xC3\xA4"},
        {"values of other types give no text", "[service]\npassword=@Invalid()\nhost=@Rect(1 2 3 4)\n", "", ""},
        {"a form that does not fit its type stays text", "[service]\npassword=@Rect(1 2)\nhost=@ByteArray(h\n",
         "@Rect(1 2)", "@ByteArray(h"},
        {"percent codes in names", "[%73ervice]\n%70assword=pw\nho%U0073t=h\n", "pw", "h"},
        {"names are case-sensitive", "[Service]\npassword=x\n[service]\nPassword=y\nhost=h\n", "", "h"},
        {"the last of two wins, across sections", "[service]\npassword=one\n[shop]\nurl=u\n[service]\npassword=two\n",
         "two", ""},
        {"a line without \"=\" is passed over", "[service]\ngarbage\npassword=pw\n", "pw", ""},
        {"a key of another section is another key", "[other]\npassword=x\nhost=y\n[service]\nhost=h\n", "", "h"},
        {"a present but empty value", "[service]\npassword=   \nhost=h\n", "", "h"},
        {"bytes that are not UTF-8", "[service]\npassword=a\xFF" "b\xC3(\xE2\x82z\n",
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBDz", ""},
        {"a password of 150 characters", "[service]\npassword=" + longPassword + "\n", longPassword, ""},
    };
    // One directory for all cases; each case gets its own numbered file inside it.
    TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const HandWritten& c = cases[i];
        // The case's description is attached to every failure raised in this iteration.
        SCOPED_TRACE(c.what);
        const std::string path = WriteCase(dir, i, c.file);
        const AppSettings ours = LoadAppSettings(path);
        EXPECT_EQ(ours.service.password, c.password);
        EXPECT_EQ(ours.service.host, c.host);
        // Beyond the fixed expectations, all seven fields must match what QSettings reads from the
        // same file.
        ExpectSameSettings(ours, ReadWithQSettings(path));
    }
}

// Where QSettings loses what the file says, the reader keeps it.
TEST(SettingsReader, KeepsWhatQSettingsLoses)
{
    // A file where the two readers differ: "ours" is what LoadAppSettings gives, "qt" what
    // QSettings gives.
    struct Case {
        const char* what;
        std::string file;
        std::string ours;
        std::string qt;
    };
    const std::vector<Case> cases = {
        {"an unquoted comma, which QSettings takes for a list", "[service]\npassword=a, b,c\n", "a, b,c", ""},
        {"another section whose name begins with the section's",
         "[service]\npassword=pw\n[service\\a]\nx=1\n", "pw", ""},
        {"a key written with its section's name in [General]", "service/password=pw\n[service]\nhost=h\n", "pw", ""},
        {"a byte-order mark at the start of a value", "[service]\npassword=\xEF\xBB\xBFpw\n", "\xEF\xBB\xBFpw", "pw"},
        {"a sequence cut at the end of a value", "[service]\npassword=pw \xE2\x82\n",
         "pw \xEF\xBF\xBD\xEF\xBF\xBD", "pw"},
        {"a sequence cut by a quote", "[service]\npassword=a\xE2\x82\"z\"\n", "a\xEF\xBF\xBD\xEF\xBF\xBDz",
         "a\xEF\xBF\xBD"},
    };
    TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = WriteCase(dir, i, c.file);
        EXPECT_EQ(LoadAppSettings(path).service.password, c.ours);
        // QSettings is checked as well, so each row keeps showing a real difference and not just a
        // fixed expectation.
        EXPECT_EQ(ReadWithQSettings(path).service.password, c.qt);
    }
}

// Qt's writer stores each text so that it reads back the same; the reader gives it back whole.
TEST(SettingsReader, ReadsBackEveryTextThatQtsWriterStores)
{
    // Built with QChar(0) because a literal would end at the null. The "1" right after it means a
    // stored escape for the null, followed by a digit, must still read back as two characters.
    const QString withNull = QString("a") + QChar(0) + QString("1b");
    // Texts that look like INI syntax, comments, sections or Qt's typed forms, and control
    // characters. The literal "\x01" "1f..." is split so the hex escape stops after 01 instead of
    // swallowing "1f". The last entry is a QByteArray, which Qt stores in a form of its own.
    const std::vector<QVariant> values = {
        QString("plain"),
        QString(""),
        QString("@at the start"),
        QString("@@twice"),
        QString("a,b, c"),
        QString(" blanks around "),
        QString("semi;colon=equals"),
        QString("quote\" back\\slash"),
        QString("tab\tline\nbreak\rcr\a\b\f\v"),
        QString("\x01" "1f\x1f" "a\x7f"),
        withNull,
        QString::fromUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"),
        QString("#hash"),
        QString("[section]"),
        QString("; comment"),
        QString("@ByteArray(x)"),
        QString("@String(x)"),
        QString("@Invalid()"),
        QString("trailing backslash\\"),
        QString(150, QChar('L')),
        QVariant(QByteArray("p\xC3\xA4ss\x01" "1")),
    };
    TempDir dir;
    for (size_t i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        // The expectation is the variant's own toString. For the QByteArray entry that is its
        // bytes taken as UTF-8.
        const std::string text = value.toString().toStdString();
        SCOPED_TRACE(::testing::PrintToString(text));
        const auto path = (dir.path() / ("stored-" + std::to_string(i) + ".ini")).string();
        {
            QSettings file(QString::fromStdString(path), QSettings::IniFormat);
            file.setValue("service/password", value);
            file.setValue("service/host", value);
            // The same value is stored under three keys in two sections, so the section handling
            // is covered too.
            file.setValue("shop/url", value);
            file.sync();
            // A failed write would make every later check meaningless, so the test stops here.
            ASSERT_EQ(file.status(), QSettings::NoError);
        }
        const AppSettings ours = LoadAppSettings(path);
        EXPECT_EQ(ours.service.password, text);
        EXPECT_EQ(ours.service.host, text);
        EXPECT_EQ(ours.shopUrl, text);
        ExpectSameSettings(ours, ReadWithQSettings(path));
    }
}

// Values of other types than text are stored by Qt in forms of their own; they read as empty,
// though QSettings turns some (an address, a date) into text.
TEST(SettingsReader, ValuesOfOtherTypesReadAsEmpty)
{
    TempDir dir;
    const auto path = (dir.path() / "typed.ini").string();
    {
        QSettings file(QString::fromStdString(path), QSettings::IniFormat);
        // A URL is stored in Qt's typed form. LoadAppSettings reads it as empty, while QSettings
        // turns it back into text (expected below).
        file.setValue("shop/url", QUrl("https://shop.example.test/"));
        file.setValue("service/host", QRect(1, 2, 3, 4));
        // An invalid QVariant: both readers give an empty text for it.
        file.setValue("service/api_path", QVariant());
        file.sync();
    }
    const AppSettings ours = LoadAppSettings(path);
    EXPECT_EQ(ours.shopUrl, "");
    EXPECT_EQ(ours.service.host, "");
    EXPECT_EQ(ours.service.apiPath, "");
    const AppSettings qt = ReadWithQSettings(path);
    EXPECT_EQ(qt.shopUrl, "https://shop.example.test/");
    EXPECT_EQ(qt.service.host, "");
    EXPECT_EQ(qt.service.apiPath, "");
}

} // namespace
