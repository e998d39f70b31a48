// Settings: read from the host's INI file each time, with defaults for what is missing.
#include "framework/velmora.h"

#include "framework/dbgeral.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace qor;

namespace {

// Makes a file unreadable the way its user meets it: no permissions at all, and for root,
// whom permissions do not stop, without the capabilities that override them (on this
// thread only). Undone on destruction.
class ReadProtection
{
public:
    explicit ReadProtection(QString path)
        : m_path(std::move(path))
    { }
    ~ReadProtection() { off(); }

    bool on()
    {
        m_permissions = QFile::permissions(m_path);
        if (!QFile::setPermissions(m_path, QFileDevice::Permissions()))
            return false;
        m_on = true;
        return ::geteuid() != 0 || (m_overrideDropped = setOverride(false));
    }
    void off()
    {
        if (m_overrideDropped)
            setOverride(true);
        m_overrideDropped = false;
        if (m_on)
            QFile::setPermissions(m_path, m_permissions);
        m_on = false;
    }

private:
    static bool setOverride(bool enabled)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const quint32 bit = 1u << (capability % 32);
            quint32 &effective = data[capability / 32].effective;
            effective = enabled ? effective | bit : effective & ~bit;
        }
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_on = false;
    bool m_overrideDropped = false;
};

class VelmoraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(u"conf/qor-host.ini"_s);
        qputenv("QOR_SETTINGS", path.toUtf8());
    }
    void TearDown() override { qunsetenv("QOR_SETTINGS"); }

    void writeRaw(const QByteArray &content)
    {
        QDir().mkpath(dir.filePath(u"conf"_s));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(VelmoraTest, DefaultsWithoutAFile)
{
    EXPECT_EQ(SettingsPath(), path);
    EXPECT_EQ(WebURL(), u"127.0.0.1"_s);
    EXPECT_EQ(WebPort(), 7400);
    EXPECT_EQ(WebToken(), QString());
    EXPECT_FALSE(WebTls());
    EXPECT_EQ(WebCaFile(), QString());
    EXPECT_EQ(WebConnectTimeoutMs(), 5000);
    EXPECT_EQ(WebCallTimeoutMs(), 30000);
    EXPECT_TRUE(CatalogueURI().startsWith(u"sqlite:/"_s)) << CatalogueURI().toStdString();
    EXPECT_TRUE(CatalogueURI().endsWith(u"/qor/catalogue.db"_s));
}

TEST_F(VelmoraTest, PathFromTheUsersConfigFolderWithoutTheVariable)
{
    qunsetenv("QOR_SETTINGS");
    // The test main points XDG_CONFIG_HOME at a throwaway folder.
    EXPECT_EQ(SettingsPath(), qEnvironmentVariable("XDG_CONFIG_HOME") + u"/qor/qor-host.ini"_s);
}

struct FileCase
{
    const char *name;
    const char *ini;
    const char16_t *host;
    int port;
    bool tls;
    int connectMs;
    int callMs;
};

class VelmoraFileTest : public VelmoraTest, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P(VelmoraFileTest, ReadsValuesAndFallsBackOnBadOnes)
{
    const FileCase &c = GetParam();
    writeRaw(c.ini);
    EXPECT_EQ(WebURL(), QString::fromUtf16(c.host));
    EXPECT_EQ(WebPort(), c.port);
    EXPECT_EQ(WebTls(), c.tls);
    EXPECT_EQ(WebConnectTimeoutMs(), c.connectMs);
    EXPECT_EQ(WebCallTimeoutMs(), c.callMs);
}

INSTANTIATE_TEST_SUITE_P(
    Velmora, VelmoraFileTest,
    ::testing::Values(
        FileCase{"all_set",
                 "[server]\nhost=srv.clinica.local\nport=7411\ntls=true\n"
                 "connectTimeoutMs=1500\ncallTimeoutMs=9000\n",
                 u"srv.clinica.local", 7411, true, 1500, 9000},
        FileCase{"blanks_trimmed", "[server]\nhost=\"  10.1.2.3  \"\nport=\" 7412 \"\ntls=1\n",
                 u"10.1.2.3", 7412, true, 5000, 30000},
        FileCase{"bad_numbers",
                 "[server]\nport=abc\nconnectTimeoutMs=-5\ncallTimeoutMs=0\ntls=talvez\n",
                 u"127.0.0.1", 7400, false, 5000, 30000},
        FileCase{"port_out_of_range", "[server]\nport=70000\n", u"127.0.0.1", 7400, false, 5000,
                 30000},
        FileCase{"empty_host", "[server]\nhost=\nport=0\n", u"127.0.0.1", 7400, false, 5000, 30000},
        FileCase{"not_ini_at_all", "\x01\x02 lixo sem chaves\n", u"127.0.0.1", 7400, false, 5000,
                 30000}),
    [](const auto &info) { return std::string(info.param.name); });

struct CatalogueCase
{
    const char *name;
    const char16_t *written;
    const char16_t *expected; // %HOME% is the user's home folder
};

class VelmoraCatalogueTest : public VelmoraTest, public ::testing::WithParamInterface<CatalogueCase>
{
};

TEST_P(VelmoraCatalogueTest, CatalogueAddressAsTheUserMeantIt)
{
    const CatalogueCase &c = GetParam();
    ASSERT_TRUE(WriteSetting(u"catalogue/uri"_s, QString::fromUtf16(c.written)));
    EXPECT_EQ(CatalogueURI().toStdString(),
              QString::fromUtf16(c.expected).replace(u"%HOME%"_s, QDir::homePath()).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Velmora, VelmoraCatalogueTest,
    ::testing::Values(
        // As the sample settings and the manual write the default: the home folder, not
        // a folder named "~" under wherever the host was started.
        CatalogueCase{"home_folder", u"sqlite:~/.local/share/qor/catalogue.db",
                      u"sqlite:%HOME%/.local/share/qor/catalogue.db"},
        CatalogueCase{"home_folder_blanks", u"  sqlite:~/cat.db  ", u"sqlite:%HOME%/cat.db"},
        CatalogueCase{"absolute", u"sqlite:/srv/qor/cat.db", u"sqlite:/srv/qor/cat.db"},
        CatalogueCase{"relative", u"sqlite:dados/cat.db", u"sqlite:dados/cat.db"},
        CatalogueCase{"tilde_of_another_user", u"sqlite:~ana/cat.db", u"sqlite:~ana/cat.db"},
        CatalogueCase{"postgresql", u"postgresql://qor_catalogo@127.0.0.1:5432/qor",
                      u"postgresql://qor_catalogo@127.0.0.1:5432/qor"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VelmoraTest, ACatalogueInTheHomeFolderIsTheOneOpened)
{
    const QString file = QDir::homePath() + u"/catalogo-casa.db"_s;
    {
        TdtmDBGeral seed;
        seed.Open(u"sqlite:"_s + file);
        QSqlQuery query(seed.Database());
        ASSERT_TRUE(query.exec(u"CREATE TABLE EXERFISICO (CDEXERFISICO TEXT)"_s));
    }
    ASSERT_TRUE(WriteSetting(u"catalogue/uri"_s, u"sqlite:~/catalogo-casa.db"_s));
    TdtmDBGeral module;
    module.Open();
    EXPECT_TRUE(module.Database().tables().contains(u"EXERFISICO"_s));
    EXPECT_FALSE(QFileInfo::exists(u"~"_s)); // no stray folder where the host started
    QFile::remove(file);
}

TEST_F(VelmoraTest, ReadsTheFileAnewEachTime)
{
    ASSERT_TRUE(WriteSetting(u"server/port"_s, u"7401"_s));
    EXPECT_EQ(WebPort(), 7401);
    // Another program rewrites the file while the host runs.
    writeRaw("[server]\nport=7402\nhost=outro\n");
    EXPECT_EQ(WebPort(), 7402);
    EXPECT_EQ(WebURL(), u"outro"_s);
    ASSERT_TRUE(WriteSetting(u"server/host"_s, u"terceiro"_s));
    EXPECT_EQ(WebURL(), u"terceiro"_s);
}

TEST_F(VelmoraTest, TokenFromTheSettingsOrFromItsFile)
{
    const QString tokenPath = dir.filePath(u"token"_s);
    QFile file(tokenPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("c2VncmVkbw\n");
    file.close();
    ASSERT_TRUE(WriteSetting(u"server/tokenFile"_s, tokenPath));
    EXPECT_EQ(WebToken(), u"c2VncmVkbw"_s);
    ASSERT_TRUE(WriteSetting(u"server/token"_s, u"direto"_s));
    EXPECT_EQ(WebToken(), u"direto"_s);
    ASSERT_TRUE(WriteSetting(u"server/token"_s, QString()));
    ASSERT_TRUE(WriteSetting(u"server/tokenFile"_s, dir.filePath(u"nao-existe"_s)));
    EXPECT_EQ(WebToken(), QString());
}

TEST_F(VelmoraTest, WriterRoundTripsAndCreatesTheFolder)
{
    HostSettings settings;
    settings.host = u"db.exemplo"_s;
    settings.port = 7455;
    settings.token = u"abc,def"_s; // a comma must not turn the value into a list
    settings.tls = true;
    settings.caFile = dir.filePath(u"ca.pem"_s);
    settings.connectTimeoutMs = 2500;
    settings.callTimeoutMs = 12000;
    settings.catalogueUri = u"postgresql://qor:segredo@localhost:5432/qor"_s;
    QString error;
    const mode_t oldMask = ::umask(022);
    const bool written = WriteHostSettings(settings, &error);
    ::umask(oldMask);
    ASSERT_TRUE(written) << error.toStdString();
    // It holds the token: the owner's alone, whatever the umask.
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(WebURL(), settings.host);
    EXPECT_EQ(WebPort(), 7455);
    EXPECT_EQ(WebToken(), u"abc,def"_s);
    EXPECT_TRUE(WebTls());
    EXPECT_EQ(WebCaFile(), settings.caFile);
    EXPECT_EQ(WebConnectTimeoutMs(), 2500);
    EXPECT_EQ(WebCallTimeoutMs(), 12000);
    EXPECT_EQ(CatalogueURI(), settings.catalogueUri);

    // Empty values leave what is there.
    HostSettings onlyPort;
    onlyPort.port = 7456;
    ASSERT_TRUE(WriteHostSettings(onlyPort));
    EXPECT_EQ(WebPort(), 7456);
    EXPECT_EQ(WebURL(), settings.host);
    EXPECT_FALSE(WebTls()); // tls is always written
}

// A named pipe where the settings should be gets no writer: reading or writing it would
// wait forever. The host answers from its defaults and says what is wrong instead.
TEST_F(VelmoraTest, NeverWaitsOnANamedPipeAsTheSettings)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"conf"_s)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QString problem = u"O arquivo de configurações %1 não é um arquivo comum."_s.arg(path);
    struct PipeCase
    {
        const char *name;
        std::function<QString()> run;
        QString expected;
    };
    const QList<PipeCase> cases{
        {"a setting read", [] { return QString::number(WebPort()); }, u"7400"_s},
        {"the settings taken at once",
         [] {
             const SettingsSnapshot snapshot;
             return WebURL();
         },
         u"127.0.0.1"_s},
        {"the problem the connection reports", [] { return WebSettingsProblem(); }, problem},
        {"a setting written",
         [] {
             QString error;
             return WriteSetting(u"server/port"_s, u"7401"_s, &error) ? u"gravado"_s : error;
         },
         problem},
    };
    for (const PipeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::packaged_task<QString()> task(c.run);
        std::future<QString> answer = task.get_future();
        std::thread worker(std::move(task));
        // A safety net, not a speed check: a read or write stuck on the pipe is let go
        // by opening its other end, so that the test can end and report it.
        const bool answered =
            answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int end = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
            if (end >= 0)
                ::close(end);
        }
        worker.join();
        EXPECT_TRUE(answered);
        EXPECT_EQ(answer.get().toStdString(), c.expected.toStdString());
    }
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)); // left as it was
}

// A settings file that cannot be read (made by another user, its mode mistyped) is said,
// naming the file: read as if it held nothing, the host went to 127.0.0.1 with no token
// and opened a new, empty catalogue while the file named the clinic's.
TEST_F(VelmoraTest, AnUnreadableFileIsSaidNotTakenForDefaults)
{
    writeRaw("[server]\nhost=clinica\nport=7401\ntoken=abc\n");
    ReadProtection protection(path);
    ASSERT_TRUE(protection.on());
    const QString problem = u"O arquivo de configurações %1 não pode ser lido."_s.arg(path);
    EXPECT_EQ(SettingsFileProblem().toStdString(), problem.toStdString());
    EXPECT_EQ(WebSettingsProblem().toStdString(), problem.toStdString());
    protection.off();
    // Readable again: nothing to say, and the values are the file's.
    EXPECT_EQ(SettingsFileProblem().toStdString(), "");
    EXPECT_EQ(WebURL().toStdString(), "clinica");
    EXPECT_EQ(WebPort(), 7401);
}

TEST_F(VelmoraTest, WriterReportsAFolderItCannotMake)
{
    QFile blocker(dir.filePath(u"arquivo"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("QOR_SETTINGS", dir.filePath(u"arquivo/sub/qor-host.ini"_s).toUtf8());
    QString error;
    EXPECT_FALSE(WriteSetting(u"server/port"_s, u"7400"_s, &error));
    EXPECT_TRUE(error.startsWith(u"Não foi possível"_s)) << error.toStdString();
}

} // namespace

// A settings file written by hand: a value holding a comma (a folder named after a
// place, a password) is read as written, spaces after the comma included, instead of
// naming another folder.
TEST_F(VelmoraTest, AHandWrittenValueWithACommaIsReadAsWritten)
{
    const struct
    {
        const char *name;
        QByteArray content;
        QString expected;
    } cases[] = {
        // Each file of its own size: within the same second QSettings takes a file of the
        // same size for the one it read before.
        {"comma and space", "[catalogue]\nuri = sqlite:/srv/Clínica, Centro/cat.db\n",
         u"sqlite:/srv/Clínica, Centro/cat.db"_s},
        {"comma alone", "[catalogue]\nuri=sqlite:/srv/a,b/cat.db\n", u"sqlite:/srv/a,b/cat.db"_s},
        {"blanks around", "[catalogue]\nuri=sqlite:/srv/a  ,\tb/cat.db\n",
         u"sqlite:/srv/a  ,\tb/cat.db"_s},
        {"quoted", "[catalogue]\nuri=\"sqlite:/srv/aspas, b/cat.db\"\n",
         u"sqlite:/srv/aspas, b/cat.db"_s},
        {"the last line of the key", "[catalogue]\nuri=sqlite:/x, y.db\nuri=sqlite:/a, b.db\n",
         u"sqlite:/a, b.db"_s},
        {"another section's key of that name",
         "[catalogue]\nuri=sqlite:/a, b.db\n[outro]\nuri=sqlite:/x, y.db\n", u"sqlite:/a, b.db"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(c.content);
        EXPECT_EQ(CatalogueURI().toStdString(), c.expected.toStdString());
        // As a connection's opening reads them, all at once.
        const SettingsSnapshot snapshot;
        EXPECT_EQ(CatalogueURI().toStdString(), c.expected.toStdString());
    }
}
