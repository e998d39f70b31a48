// qor-host as a user runs it: a real process, offscreen, on a real qor-server.
#include "support/scopedumask.h"
#include "support/serverprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qor::testing {
namespace {

class HostProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        QFile settings(dir.filePath(u"qor-host.ini"_s));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(
            u"[server]\nhost=%1\nport=%2\ntoken=%3\n[catalogue]\nuri=%4\n"_s.arg(server.host())
                .arg(server.port())
                .arg(server.token(), server.databaseUri())
                .toUtf8());
    }

    struct Outcome
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // The settings are given with --settings, or else by QOR_SETTINGS when
    // `settingsVariable` is set.
    Outcome run(const QStringList &arguments, const QString &settingsVariable = {})
    {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"HOME"_s, dir.path());
        if (!settingsVariable.isEmpty())
            env.insert(u"QOR_SETTINGS"_s, settingsVariable);
        host.setProcessEnvironment(env);
        const QStringList settings = settingsVariable.isEmpty()
            ? QStringList{u"--settings"_s, dir.filePath(u"qor-host.ini"_s)}
            : QStringList{};
        const QString program = qEnvironmentVariable("QOR_BIN_DIR") + u"/qor-host"_s;
        if (launcher.isEmpty())
            host.start(program, settings + arguments);
        else
            host.start(launcher.first(),
                       launcher.mid(1) + QStringList{program} + settings + arguments);
        // A safety net for a hung host, not a speed check.
        if (!host.waitForFinished(120000))
            host.kill();
        host.waitForFinished();
        return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1,
                QString::fromLocal8Bit(host.readAllStandardOutput()),
                QString::fromLocal8Bit(host.readAllStandardError())};
    }

    ServerProcess server;
    QTemporaryDir dir;
    QStringList launcher; // a program the host is started through, with its arguments
};

TEST_F(HostProcess, OpensTheDemoConsultationAndWritesAScreenshot)
{
    const QString png = dir.filePath(u"tela.png"_s);
    const Outcome outcome = run({u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s,
                                 u"--nome"_s, u"Maria da Silva"_s, u"--screenshot"_s, png});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(u"[Erro]"_s)) << outcome.err.toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 565);
    EXPECT_GE(image.height(), 382);
}

// The picture shows the patient's name and plan: a new file is its owner's alone whatever
// the umask; a file already there keeps the mode its owner gave it, and is written over.
TEST_F(HostProcess, TheScreenshotIsTheOwnersAloneUnlessItsFileWasThere)
{
    const struct
    {
        const char *name;
        int existingMode; // -1: nothing at the path yet
        mode_t expectedMode;
    } cases[] = {
        {"new file", -1, 0600},
        {"existing shared file", 0644, 0644},
        {"existing private file", 0600, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir pictures;
        ASSERT_TRUE(pictures.isValid());
        const QString png = pictures.filePath(u"tela.png"_s);
        const QByteArray name = QFile::encodeName(png);
        if (c.existingMode >= 0) {
            ASSERT_TRUE(qor::testing::writeFileWithMode(png, "antiga", mode_t(c.existingMode)));
        }
        Outcome outcome;
        {
            const ScopedUmask usual(022); // new files readable by everyone
            outcome = run({u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s,
                           u"--screenshot"_s, png});
        }
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        struct stat info = {};
        ASSERT_EQ(::stat(name.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expectedMode) << std::oct << (info.st_mode & 07777);
        EXPECT_FALSE(QImage(png).isNull());
        // Nothing left beside it.
        EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{u"tela.png"_s});
    }
}

struct Trouble
{
    const char *name;
    QStringList arguments;
    int exitCode;
    QString message;
};

TEST_F(HostProcess, ReportsTroubleInPortugueseAndCarriesOn)
{
    const QString bin = qEnvironmentVariable("QOR_BIN_DIR");
    const QString png = dir.filePath(u"t.png"_s);
    // Opening a named pipe waits for a writer that never comes.
    const QString pipe = dir.filePath(u"pacote.so"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const Trouble cases[] = {
        {"missing package",
         {u"--package"_s, dir.filePath(u"nada.so"_s), u"--screenshot"_s, png},
         1,
         u"Pacote não encontrado"_s},
        {"library without IniProc",
         {u"--package"_s, bin + u"/libqor_rtl.so"_s, u"--screenshot"_s, png},
         1,
         u"não tem o ponto de entrada IniProc"_s},
        {"package naming a routine nothing defines",
         {u"--package"_s, bin + u"/qor_stale_package.so"_s, u"--filial"_s, u"0001"_s,
          u"--paciente"_s, u"1"_s, u"--screenshot"_s, png},
         1,
         u"Não foi possível carregar o pacote qor_stale_package.so"_s},
        {"named pipe as the package",
         {u"--package"_s, pipe, u"--screenshot"_s, png},
         1,
         u"Não foi possível carregar o pacote pacote.so: não é um arquivo comum."_s},
        {"folder as the package",
         {u"--package"_s, dir.path(), u"--screenshot"_s, png},
         1,
         u"não é um arquivo comum."_s},
        {"opening without the package",
         {u"--package"_s, dir.filePath(u"nada.so"_s), u"--filial"_s, u"0001"_s, u"--paciente"_s,
          u"1"_s, u"--screenshot"_s, png},
         1,
         u"não está carregado"_s},
        {"bad consultation date",
         {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"1"_s, u"--consulta"_s, u"2024-13-40"_s},
         2,
         u"Data inválida em --consulta"_s},
        {"patient without branch", {u"--paciente"_s, u"1"_s}, 2, u"informe --filial"_s},
        {"named pipe as the settings",
         {u"--settings"_s, pipe, u"--filial"_s, u"0001"_s, u"--paciente"_s, u"1"_s,
          u"--screenshot"_s, png},
         2,
         u"Arquivo inválido em --settings: '%1' não é um arquivo comum."_s.arg(pipe)},
        {"named pipe as the screenshot",
         {u"--screenshot"_s, pipe},
         2,
         u"Arquivo inválido em --screenshot: '%1' não é um arquivo comum."_s.arg(pipe)},
        {"blank patient code",
         {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"  "_s},
         2,
         u"Código inválido em --paciente: '  ' (de 1 a 12 caracteres)."_s},
        {"branch code over its 4 characters",
         {u"--filial"_s, u"00001"_s, u"--paciente"_s, u"1"_s},
         2,
         u"Código inválido em --filial: '00001' (de 1 a 4 caracteres)."_s},
        {"patient code over its 12 characters",
         {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"0000000000001"_s},
         2,
         u"Código inválido em --paciente"_s},
        // A name given without its option (a patient's name typed unquoted) is not
        // passed over: the consultation would open on part of what was meant.
        {"stray argument",
         {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"1"_s, u"--nome"_s, u"Maria"_s, u"Silva"_s},
         2,
         u"Argumento inesperado: Silva"_s},
    };
    for (const Trouble &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(png);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        // Carrying on: the window still came up and was pictured, and the run ends as
        // failed so that a script does not take it for a working screen.
        if (c.exitCode == 1) {
            EXPECT_FALSE(QImage(png).isNull());
            EXPECT_TRUE(outcome.err.contains(u"houve erro ao abrir a tela"_s))
                << outcome.err.toStdString();
        }
    }
}

// QOR_SETTINGS naming a named pipe is refused at start as --settings naming one is,
// before the host opens anything on the strength of settings it cannot read.
TEST_F(HostProcess, RefusesANamedPipeAsTheSettingsInTheEnvironment)
{
    const QString pipe = dir.filePath(u"config.ini"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString png = dir.filePath(u"t.png"_s);
    const Outcome outcome =
        run({u"--filial"_s, u"0001"_s, u"--paciente"_s, u"1"_s, u"--screenshot"_s, png}, pipe);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err.toStdString();
    EXPECT_TRUE(
        outcome.err.contains(u"O arquivo de configurações %1 não é um arquivo comum."_s.arg(pipe)))
        << outcome.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(png));
}

// A settings file the user cannot read is refused at start, naming it: read as an empty
// one, it sent the host to 127.0.0.1 without a token and made a new, empty catalogue.
TEST_F(HostProcess, RefusesSettingsItCannotRead)
{
    const QString ini = dir.filePath(u"qor-host.ini"_s);
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::Permissions()));
    if (::geteuid() == 0) {
        // Root reads any file: the host runs without the capabilities that allow it.
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
        if (setpriv.isEmpty())
            GTEST_SKIP() << "setpriv is needed to run the host as root without reading rights";
        launcher = {setpriv, u"--bounding-set"_s, u"-dac_override,-dac_read_search"_s};
    }
    const QString png = dir.filePath(u"t.png"_s);
    const Outcome outcome =
        run({u"--filial"_s, u"0001"_s, u"--paciente"_s, u"1"_s, u"--screenshot"_s, png});
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err.toStdString();
    EXPECT_TRUE(
        outcome.err.contains(u"O arquivo de configurações %1 não pode ser lido."_s.arg(ini)))
        << outcome.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(png));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u".local/share/qor/catalogue.db"_s)));
}

// The screen itself failing to load (here, no server to load from) is a failed run too.
// A package cut short (a copy interrupted, a full disk) is refused when it is loaded; the
// part of the file the loader would map is gone, which must not bring the host down.
TEST_F(HostProcess, RefusesATruncatedPackage)
{
    QFile whole(qEnvironmentVariable("QOR_BIN_DIR") + u"/Pkg_Qor12700.so"_s);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString png = dir.filePath(u"cortado.png"_s);
    const QString cut = dir.filePath(u"Pacote cortado/Pkg_Qor12700.so"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cut).absolutePath()));
    // The file header only, then cut inside the parts the loader maps.
    for (const qsizetype size : {qsizetype(64), qsizetype(1000), qsizetype(20000)}) {
        SCOPED_TRACE(size);
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.left(size));
        file.close();
        const Outcome outcome = run({u"--package"_s, cut, u"--filial"_s, u"0001"_s, u"--paciente"_s,
                                     u"000000000001"_s, u"--screenshot"_s, png});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(u"Não foi possível carregar o pacote Pkg_Qor12700.so"_s))
            << outcome.err.toStdString();
    }
}

TEST_F(HostProcess, EndsAsFailedWhenTheScreenCannotLoad)
{
    server.stop();
    const QString png = dir.filePath(u"sem-servidor.png"_s);
    const Outcome outcome =
        run({u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s, u"--screenshot"_s, png});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(u"[Erro]"_s)) << outcome.err.toStdString();
    EXPECT_FALSE(QImage(png).isNull());
}

// A mistyped value in the settings file stops the opening with the key and the file
// named, rather than connecting in clear or to the default port.
TEST_F(HostProcess, RefusesAMistypedSettingNamingItAndTheFile)
{
    const QString ini = dir.filePath(u"qor-host.ini"_s);
    const QString port = QString::number(server.port());
    const struct
    {
        const char *name;
        QString port;
        QString tls;
        QString message;
    } cases[] = {
        {"TLS switch in Portuguese", port, u"sim"_s, u"O valor de server/tls em %1"_s.arg(ini)},
        {"port with a letter O", u"74O0"_s, u"false"_s, u"O valor de server/port em %1"_s.arg(ini)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile settings(ini);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(u"[server]\nhost=%1\nport=%2\ntoken=%3\ntls=%4\n[catalogue]\nuri=%5\n"_s
                           .arg(server.host(), c.port, server.token(), c.tls, server.databaseUri())
                           .toUtf8());
        settings.close();
        const QString png = dir.filePath(u"config.png"_s);
        const Outcome outcome = run(
            {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s, u"--screenshot"_s, png});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
    }
}

// A catalogue address the host cannot use is said at start, its password hidden, and the
// screen still opens on the plan service; the run ends as failed.
TEST_F(HostProcess, AnUnusableCatalogueAddressIsSaidAndTheScreenStillOpens)
{
    const QString ini = dir.filePath(u"qor-host.ini"_s);
    const struct
    {
        const char *name;
        QString uri;
        QString message;
    } cases[] = {
        {"unknown kind of database", u"mysql://qor@127.0.0.1/qor"_s,
         u"[Erro] Endereço de banco de dados inválido \"mysql://qor@127.0.0.1/qor\""_s},
        {"with a password", u"mysql://qor:segredo@127.0.0.1/qor"_s,
         u"[Erro] Endereço de banco de dados inválido \"mysql://qor:***@127.0.0.1/qor\""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile settings(ini);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(
            u"[server]\nhost=%1\nport=%2\ntoken=%3\n[catalogue]\nuri=%4\n"_s.arg(server.host())
                .arg(server.port())
                .arg(server.token(), c.uri)
                .toUtf8());
        settings.close();
        const QString png = dir.filePath(u"catalogo.png"_s);
        QFile::remove(png);
        const Outcome outcome = run(
            {u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s, u"--screenshot"_s, png});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(u"segredo"_s)) << outcome.err.toStdString();
        // Said once, at start: the screen's own loading went well.
        EXPECT_EQ(outcome.err.count(u"[Erro]"_s), 1) << outcome.err.toStdString();
        EXPECT_FALSE(QImage(png).isNull());
    }
}

// Help and the version are read where there may be no display at all (an ssh session):
// they must come out rather than the GUI failing to start.
TEST_F(HostProcess, HelpAndVersionNeedNoDisplay)
{
    const struct
    {
        QString option;
        QString says; // on stdout
    } cases[] = {
        {u"--help"_s, u"--package <arquivo>"_s},
        {u"-h"_s, u"--screenshot <arquivo>"_s},
        {u"--version"_s, u"qor-host 6.5.2.0"_s},
        {u"-v"_s, u"qor-host 6.5.2.0"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
            env.remove(name);
        host.setProcessEnvironment(env);
        host.start(qEnvironmentVariable("QOR_BIN_DIR") + u"/qor-host"_s, {c.option});
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit)
            << host.readAllStandardError().toStdString();
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_TRUE(QString::fromLocal8Bit(host.readAllStandardOutput()).contains(c.says));
    }
}

// A screenshot that could not be written was never taken: the run ends as failed and
// says so, even though the screen opened well.
TEST_F(HostProcess, AScreenshotItCannotWriteIsAFailure)
{
    QFile file(dir.filePath(u"arquivo"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Under a file, where no folder can be made.
    const QString png = dir.filePath(u"arquivo/tela.png"_s);
    const Outcome outcome =
        run({u"--filial"_s, u"0001"_s, u"--paciente"_s, u"000000000001"_s, u"--screenshot"_s, png});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(u"não foi possível gravar %1"_s.arg(png)))
        << outcome.err.toStdString();
    EXPECT_FALSE(outcome.out.contains(u"imagem gravada"_s)) << outcome.out.toStdString();
    EXPECT_FALSE(outcome.err.contains(u"[Erro]"_s)) << outcome.err.toStdString();
}

// Help or a version that could not be written (the output a full disk) was never shown:
// the run must not end as a success.
TEST_F(HostProcess, HelpItCannotWriteIsAFailure)
{
    if (!QFileInfo::exists(u"/dev/full"_s))
        GTEST_SKIP() << "no /dev/full here";
    for (const QString &option : {u"--help"_s, u"--version"_s}) {
        SCOPED_TRACE(option.toStdString());
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        host.setProcessEnvironment(env);
        host.setStandardOutputFile(u"/dev/full"_s);
        host.start(qEnvironmentVariable("QOR_BIN_DIR") + u"/qor-host"_s, {option});
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(host.readAllStandardError());
        EXPECT_TRUE(said.contains(u"não foi possível escrever na saída padrão"_s))
            << said.toStdString();
    }
}

// The words Qt supplies itself (the command line's errors and help, the standard dialogs)
// are in Portuguese like the host's own.
TEST_F(HostProcess, SaysInPortugueseWhatQtWords)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString says; // on stderr, or on stdout for help
    } cases[] = {
        {"unknown option", {u"--depurar"_s}, 2, u"Opção desconhecida 'depurar'"_s},
        {"help", {u"--help"_s}, 0, u"Mostra a ajuda"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        EXPECT_TRUE((outcome.err + outcome.out).contains(c.says))
            << outcome.err.toStdString() << outcome.out.toStdString();
    }
}

} // namespace
} // namespace qor::testing
