// The pieces of qor-server that need no process: options, database addresses, the
// stored date-time form, migration scripts, the catalogue seed and the schema.
#include "demodata.h"
#include "migrations.h"
#include "serveroptions.h"
#include "sql/databaseuri.h"
#include "sql/sqlconnection.h"
#include "sql/sqldatetime.h"
#include "sql/sqlquery.h"
#include "sql/sqlreasons.h"
#include "tokenfile.h"

#include "rtl/exceptions.h"
#include "support/scopedtimezone.h"
#include "support/scopedumask.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qor {
namespace {

struct OptionsCase
{
    const char *name;
    QStringList arguments;
    QString error; // part of the message; empty: accepted
    QString database;
    QString listen;
    int workers = 4;
    bool demo = false;
};

TEST(ServerOptions, ParseTheCommandLine)
{
    const QList<OptionsCase> cases{
        {"defaults", {}, {}, u"sqlite:qor.db"_s, u"127.0.0.1:7400"_s},
        {"everything",
         {u"--db"_s, u"postgresql://qor:pw@db.local:5433/clinica"_s, u"--listen"_s, u"0.0.0.0:0"_s,
          u"--workers"_s, u"16"_s, u"--demo"_s},
         {},
         u"postgresql://qor:pw@db.local:5433/clinica"_s,
         u"0.0.0.0:0"_s,
         16,
         true},
        {"IPv6 listen", {u"--listen"_s, u"[::1]:7401"_s}, {}, u"sqlite:qor.db"_s, u"::1:7401"_s},
        {"unknown option", {u"--porta"_s, u"1"_s}, u"Opção desconhecida: --porta"_s, {}, {}},
        {"missing value", {u"--db"_s}, u"--db precisa de um valor"_s, {}, {}},
        {"port too big",
         {u"--listen"_s, u"127.0.0.1:70000"_s},
         u"Endereço de escuta inválido"_s,
         {},
         {}},
        // One over the largest port would wrap round to 0, any free port.
        {"port one over the largest",
         {u"--listen"_s, u"127.0.0.1:65536"_s},
         u"Endereço de escuta inválido"_s,
         {},
         {}},
        {"largest port",
         {u"--listen"_s, u"127.0.0.1:65535"_s},
         {},
         u"sqlite:qor.db"_s,
         u"127.0.0.1:65535"_s},
        {"no port", {u"--listen"_s, u"127.0.0.1"_s}, u"Endereço de escuta inválido"_s, {}, {}},
        {"negative port",
         {u"--listen"_s, u"127.0.0.1:-1"_s},
         u"Endereço de escuta inválido"_s,
         {},
         {}},
        {"zero workers", {u"--workers"_s, u"0"_s}, u"workers inválido"_s, {}, {}},
        {"one worker over the most", {u"--workers"_s, u"257"_s}, u"workers inválido"_s, {}, {}},
        {"bad database",
         {u"--db"_s, u"mysql://x/y"_s},
         u"Endereço de banco de dados inválido"_s,
         {},
         {}},
        {"TLS key without certificate", {u"--tls-key"_s, u"k.pem"_s}, u"--tls-cert"_s, {}, {}},
    };
    for (const OptionsCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const ServerOptions options = parseServerOptions(c.arguments);
            EXPECT_TRUE(c.error.isEmpty()) << "accepted";
            EXPECT_EQ(options.database.toString(), c.database);
            EXPECT_EQ(u"%1:%2"_s.arg(options.listenHost).arg(options.port), c.listen);
            EXPECT_EQ(options.workers, c.workers);
            EXPECT_EQ(options.demo, c.demo);
        } catch (const Exception &e) {
            EXPECT_FALSE(c.error.isEmpty()) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(c.error)) << e.Message().toStdString();
        }
    }
}

TEST(ServerOptions, PutTheTokenBesideTheSqliteFileOrInTheDataFolder)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    EXPECT_EQ(parseServerOptions({u"--db"_s, u"sqlite:/srv/qor/qor.db"_s}).tokenFile,
              u"/srv/qor/qor.db.token"_s);
    EXPECT_EQ(parseServerOptions({u"--db"_s, u"postgresql://u@h/db"_s}).tokenFile,
              data.path() + u"/qor/qor-server.token"_s);
    EXPECT_EQ(parseServerOptions({u"--token-file"_s, u"/etc/qor/token"_s}).tokenFile,
              u"/etc/qor/token"_s);
}

TEST(DatabaseUri, ReadsBothKindsAndHidesThePassword)
{
    const DatabaseUri pg = DatabaseUri::parse(u"postgresql://qor:s%40nha@10.0.0.5:6543/clinica"_s);
    EXPECT_EQ(pg.dialect, SqlDialect::PostgreSQL);
    EXPECT_EQ(pg.host, u"10.0.0.5"_s);
    EXPECT_EQ(pg.port, 6543);
    EXPECT_EQ(pg.user, u"qor"_s);
    EXPECT_EQ(pg.password, u"s@nha"_s);
    EXPECT_EQ(pg.database, u"clinica"_s);
    EXPECT_FALSE(pg.toDisplayString().contains(u"nha"_s));
    EXPECT_EQ(DatabaseUri::parse(pg.toString()), pg);
    EXPECT_EQ(DatabaseUri::parse(u"postgresql://u@h/db"_s).port, 5432);
    EXPECT_EQ(DatabaseUri::parse(u"sqlite:/var/lib/qor/qor.db"_s).path, u"/var/lib/qor/qor.db"_s);
    // Refused, with a message that never shows the password (it goes to logs and
    // dialogs). Options after "?" (sslmode, say) would be dropped without a word.
    for (const QString &bad :
         {u"sqlite:"_s, u"postgresql://u:pw1@h"_s, u"postgresql://u:pw1@/db"_s, u"qor.db"_s,
          u"postgresql://u:pw1@h:99999/db"_s, u"postgresql://u:pw1@h:54x2/db"_s,
          u"postgresql://u:p%40w1@h:99999/db"_s, u"postgres://u:pw1@h/db?sslmode=verify-full"_s,
          u"postgresql://u:pw1@h/db?"_s, u"postgresql://u:pw1@h/db#x"_s,
          u"postgresql://u:pw1@h/db/x"_s,
          // An "@" of the password not written as %40: masked up to the last "@".
          u"postgresql://u:p@w1@h:99999/db"_s}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            DatabaseUri::parse(bad);
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(u"inválido"_s)) << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(u"w1"_s)) << e.Message().toStdString();
        }
    }
}

struct DateCase
{
    const char *name;
    TDateTime value;
    const char *text;
};

// Causes a test database cannot be made to show (a refused password, a full disk, a
// damaged file), worded as the drivers word them: said in Portuguese; any other keeps
// the database's first line.
TEST(DatabaseFailureReason, SaysTheUsualCausesInPortuguese)
{
    const QString qpsql = u"QPSQL: Não foi possível estabelecer a conexão"_s;
    const struct
    {
        const char *name;
        SqlDialect dialect;
        QSqlError error;
        QString reason;
    } cases[] = {
        {"password refused", SqlDialect::PostgreSQL,
         QSqlError(qpsql,
                   u"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password "
                   u"authentication failed for user \"qor_catalogo\"\n"_s,
                   QSqlError::ConnectionError),
         u"usuário ou senha recusados pelo servidor do banco de dados"_s},
        {"no password", SqlDialect::PostgreSQL,
         QSqlError(qpsql,
                   u"connection to server at \"127.0.0.1\", port 5432 failed: fe_sendauth: no "
                   u"password supplied\n"_s,
                   QSqlError::ConnectionError),
         u"a senha não foi informada (escreva-a no arquivo ~/.pgpass)"_s},
        {"connection timed out", SqlDialect::PostgreSQL,
         QSqlError(qpsql,
                   u"connection to server at \"10.0.0.9\", port 5432 failed: timeout expired\n"_s,
                   QSqlError::ConnectionError),
         u"tempo esgotado ao conectar ao servidor do banco de dados"_s},
        // The role or table is named as the database quoted it, whole.
        {"role missing", SqlDialect::PostgreSQL,
         QSqlError(qpsql,
                   u"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  role "
                   u"\"qor_catalogo\" does not exist\n"_s,
                   QSqlError::ConnectionError),
         u"o usuário qor_catalogo não existe no servidor do banco de dados"_s},
        {"table missing", SqlDialect::PostgreSQL,
         QSqlError(u"QPSQL: Não foi possível criar a consulta"_s,
                   u"relation \"exerfisico\" does not exist\nLINE 1: SELECT 1 FROM exerfisico\n"_s,
                   QSqlError::StatementError, u"42P01"_s),
         u"a tabela exerfisico não existe"_s},
        {"database server's disk full", SqlDialect::PostgreSQL,
         QSqlError(u"QPSQL: Não foi possível criar a consulta"_s,
                   u"could not extend file \"base/16384/16390\": No space left on device\n"_s,
                   QSqlError::StatementError, u"53100"_s),
         u"não há espaço em disco no servidor do banco de dados"_s},
        {"other statement failure", SqlDialect::PostgreSQL,
         QSqlError(u"QPSQL: Não foi possível criar a consulta"_s,
                   u"syntax error at or near \"SELEC\"\nLINE 1: SELEC 1\n"_s,
                   QSqlError::StatementError, u"42601"_s),
         u"syntax error at or near \"SELEC\""_s},
        {"disk full", SqlDialect::SQLite,
         QSqlError(u"Não foi possível buscar a linha"_s, u"database or disk is full"_s,
                   QSqlError::ConnectionError, u"13"_s),
         u"não há espaço em disco"_s},
        {"disk failing", SqlDialect::SQLite,
         QSqlError(u"Não foi possível buscar a linha"_s, u"disk I/O error"_s,
                   QSqlError::ConnectionError, u"10"_s),
         u"falha de leitura ou gravação no disco"_s},
        {"damaged file", SqlDialect::SQLite,
         QSqlError(u"Não foi possível executar a instrução"_s,
                   u"database disk image is malformed"_s, QSqlError::ConnectionError, u"11"_s),
         u"o arquivo do banco de dados está danificado"_s},
        {"other failure", SqlDialect::SQLite,
         QSqlError(u"Não foi possível executar a instrução"_s, u"near \"SELEC\": syntax error"_s,
                   QSqlError::ConnectionError, u"1"_s),
         u"near \"SELEC\": syntax error"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(databaseFailureReason(c.dialect, c.error), c.reason);
    }
}

TEST(SqlDateTime, StoresToTheMillisecond)
{
    const double ms = 1.0 / 86400000.0;
    const QList<DateCase> cases{
        {"epoch", 0.0, "1899-12-30 00:00:00.000"},
        {"midnight", 45000.0, "2023-03-15 00:00:00.000"},
        {"noon", 45000.5, "2023-03-15 12:00:00.000"},
        {"one millisecond", 45000.0 + ms, "2023-03-15 00:00:00.001"},
        {"just under half a millisecond rounds down", 45000.0 + 0.49 * ms,
         "2023-03-15 00:00:00.000"},
        {"just over half a millisecond rounds up", 45000.0 + 0.51 * ms, "2023-03-15 00:00:00.001"},
        {"last millisecond of the day", 45001.0 - ms, "2023-03-15 23:59:59.999"},
        {"rounds into the next day", 45001.0 - 0.1 * ms, "2023-03-16 00:00:00.000"},
        {"before the epoch keeps its time", -1.25, "1899-12-29 06:00:00.000"},
        {"year 9999", 2958465.0, "9999-12-31 00:00:00.000"},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = dateTimeToSqlText(c.value);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // Reading the text back gives the value that stores as the same text.
        EXPECT_EQ(dateTimeToSqlText(sqlTextToDateTime(text)), text);
        EXPECT_EQ(dateTimeToMilliseconds(sqlTextToDateTime(text)), dateTimeToMilliseconds(c.value));
        // Rows are found again by these milliseconds: they are the text's own moment, so
        // two values a millisecond apart never pass for the same.
        const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
        const QDateTime moment(QDate::fromString(text.left(10), u"yyyy-MM-dd"_s),
                               QTime::fromString(text.mid(11), u"HH:mm:ss.zzz"_s),
                               QTimeZone::utc());
        ASSERT_TRUE(moment.isValid());
        EXPECT_EQ(dateTimeToMilliseconds(c.value), epoch.msecsTo(moment));
    }
}

TEST(SqlDateTime, MatchesTheWireFormsDate)
{
    // A date that travelled as ISO text stores as the same calendar date and time.
    for (const QString &iso : {u"2024-02-29T00:00:00.000"_s, u"2024-10-20T00:00:00.000"_s,
                               u"1999-12-31T23:59:59.999"_s}) {
        const TDateTime value = decodeValue(TFieldType::DateTime, iso, u"D"_s).toDouble();
        QString stored = iso;
        stored[10] = u' ';
        EXPECT_EQ(dateTimeToSqlText(value), stored);
        EXPECT_EQ(encodeValue(TFieldType::DateTime, sqlTextToDateTime(stored)).toString(), iso);
    }
}

TEST(SqlDateTime, RefusesWhatIsNotADateTime)
{
    for (const QString &bad : {u""_s, u"2024-02-30 00:00:00.000"_s, u"2024-01-01 25:00:00.000"_s,
                               u"15/03/2023"_s, u"2024-01-01T00:00:00Z"_s}) {
        EXPECT_THROW(sqlTextToDateTime(bad), EDatabaseError) << bad.toStdString();
    }
    EXPECT_THROW(dateTimeToSqlText(std::numeric_limits<double>::quiet_NaN()), EDatabaseError);
    EXPECT_THROW(dateTimeToSqlText(1e12), EDatabaseError);
}

struct DriverDateCase
{
    const char *name;
    const char *select;
    const char *stored;
};

// PostgreSQL hands its timestamps to Qt as local date-times. In Sao Paulo the midnight that
// began daylight saving time did not exist; the value read is still that calendar moment.
TEST(SqlDateTime, ReadsTheDriversOwnDateTimesAsCalendarMoments)
{
    const QByteArray pg = qgetenv("QOR_TEST_PG");
    if (pg.isEmpty())
        GTEST_SKIP() << "QOR_TEST_PG is not set";
    const DriverDateCase cases[] = {
        {"midnight skipped by daylight saving time", "timestamp '2018-11-04 00:00:00'",
         "2018-11-04 00:00:00.000"},
        {"another one", "timestamp(3) '2017-10-15 00:00:00.000'", "2017-10-15 00:00:00.000"},
        {"the hour that repeated", "timestamp(3) '2018-02-17 23:30:00.250'",
         "2018-02-17 23:30:00.250"},
        {"an ordinary moment", "timestamp(3) '2024-02-29 07:05:09.042'", "2024-02-29 07:05:09.042"},
        {"a date", "date '2018-11-04'", "2018-11-04 00:00:00.000"},
    };
    const qor::testing::ScopedTimeZone saoPaulo("America/Sao_Paulo");
    const QString name = u"qor-units-driver-dates"_s;
    {
        QSqlDatabase db = openDatabase(DatabaseUri::parse(QString::fromUtf8(pg)), name);
        for (const DriverDateCase &c : cases) {
            SCOPED_TRACE(c.name);
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(u"SELECT %1 AS D"_s.arg(QString::fromLatin1(c.select))));
            try {
                const TDataPacket packet =
                    packetFromQuery(query, {{u"D"_s, TFieldType::DateTime, 0}});
                ASSERT_EQ(packet.rows.size(), 1);
                EXPECT_EQ(dateTimeToSqlText(packet.rows[0][0].toDouble()),
                          QString::fromLatin1(c.stored));
            } catch (const Exception &e) {
                ADD_FAILURE() << e.Message().toStdString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

TEST(Migrations, SplitScriptsAtStatementEnds)
{
    const QString script = u"-- comment; with a semicolon\n"
                           u"CREATE TABLE A (X int,\n  Y int);\n\n"
                           u"CREATE INDEX I ON A (X);\n"
                           u"INSERT INTO A VALUES (1, 2)"_s;
    EXPECT_EQ(splitSqlScript(script),
              (QStringList{u"CREATE TABLE A (X int,\n  Y int)"_s, u"CREATE INDEX I ON A (X)"_s,
                           u"INSERT INTO A VALUES (1, 2)"_s}));
}

class SqliteSchema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uri = DatabaseUri::parse(u"sqlite:"_s + dir.filePath(u"t.db"_s));
        db = openDatabase(uri, u"units-schema"_s);
    }
    void TearDown() override
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"units-schema"_s);
    }
    QTemporaryDir dir;
    DatabaseUri uri;
    QSqlDatabase db;
};

TEST_F(SqliteSchema, MigratesOnceAndRefusesANewerDatabase)
{
    EXPECT_EQ(migrateSchema(db), 1);
    EXPECT_EQ(migrateSchema(db), 1); // nothing applied twice
    EXPECT_TRUE(seedDemoData(db, QDate(2024, 5, 6)));
    EXPECT_FALSE(seedDemoData(db, QDate(2024, 5, 7))); // not empty any more
    SqlStatement count(db, u"SELECT COUNT(*) FROM PLAEXERFISI WHERE DTCONSPACI = ?"_s);
    count.bind(u"2024-05-06 00:00:00.000"_s).exec();
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 3);

    // The next release's schema, a single version ahead, is as foreign as any later one.
    execSql(db, u"INSERT INTO QOR_SCHEMA VALUES (2, '2030-01-01 00:00:00.000')"_s);
    EXPECT_THROW(migrateSchema(db), EDatabaseError);
    execSql(db, u"INSERT INTO QOR_SCHEMA VALUES (99, '2030-01-01 00:00:00.000')"_s);
    EXPECT_THROW(migrateSchema(db), EDatabaseError);
}

TEST_F(SqliteSchema, EnforcesKeysAndTheStoredDateForm)
{
    migrateSchema(db);
    seedDemoData(db, QDate(2024, 5, 6));
    const QStringList refused{
        // exercise not in the catalogue (foreign keys are on)
        u"INSERT INTO PLAEXERFISI VALUES ('0001', '000000000001', '2024-05-06 00:00:00.000', "
        u"'999999', 1, 1)"_s,
        // patient unknown
        u"INSERT INTO PLAEXERFISI VALUES ('0001', '000000000009', '2024-05-06 00:00:00.000', "
        u"'012020', 1, 1)"_s,
        // the same exercise twice in a consultation
        u"INSERT INTO PLAEXERFISI VALUES ('0001', '000000000001', '2024-05-06 00:00:00.000', "
        u"'017190', 1, 1)"_s,
        // a date in another form would never be found again
        u"INSERT INTO METOAVAL VALUES ('0001', '000000000002', '2024-05-06', '01', 'N')"_s,
        // a weight without its assessment method
        u"INSERT INTO INFOAVAL VALUES ('0001', '000000000002', '2024-05-06 00:00:00.000', "
        u"'01', '01', '70')"_s,
    };
    for (const QString &sql : refused)
        EXPECT_THROW(execSql(db, sql), EDatabaseError) << sql.toStdString();
}

// A throwaway database in the cluster named by QOR_TEST_PG, with a connection as its
// owner; dropped, with the roles the test made, at the end.
class PostgresSchema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QByteArray pg = qgetenv("QOR_TEST_PG");
        if (pg.isEmpty())
            GTEST_SKIP() << "QOR_TEST_PG is not set";
        admin = DatabaseUri::parse(QString::fromUtf8(pg));
        suffix = QString::number(QRandomGenerator::global()->generate());
        uri = admin;
        uri.database = u"qor_u_"_s + suffix;
        {
            QSqlDatabase db = openDatabase(admin, u"units-pg-admin"_s);
            execSql(db, u"CREATE DATABASE %1 %2"_s.arg(uri.database, creationOptions()));
            db.close();
        }
        QSqlDatabase::removeDatabase(u"units-pg-admin"_s);
        owner = openDatabase(uri, u"units-pg-owner"_s);
    }
    void TearDown() override
    {
        if (uri.database.isEmpty())
            return;
        owner.close();
        owner = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"units-pg-owner"_s);
        {
            QSqlDatabase db = openDatabase(admin, u"units-pg-admin"_s);
            execSql(db, u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(uri.database));
            for (const QString &role : std::as_const(roles))
                execSql(db, u"DROP ROLE IF EXISTS %1"_s.arg(role));
            db.close();
        }
        QSqlDatabase::removeDatabase(u"units-pg-admin"_s);
    }
    virtual QString creationOptions() const { return {}; }
    // A login role of this test's own, and the address to connect as it.
    DatabaseUri asNewRole(const QString &name)
    {
        const QString role = name + u"_"_s + suffix;
        execSql(owner, u"CREATE ROLE %1 LOGIN"_s.arg(role));
        roles.append(role);
        DatabaseUri as = uri;
        as.user = role;
        as.password.clear();
        return as;
    }

    DatabaseUri admin;
    DatabaseUri uri;
    QString suffix;
    QStringList roles;
    QSqlDatabase owner;
};

// Where the administrator created the tables and lets qor-server's role only read and
// write them, the server starts on the schema as it is.
TEST_F(PostgresSchema, StartsUnderARoleThatMayOnlyReadAndWriteTheTables)
{
    ASSERT_EQ(migrateSchema(owner), 1);
    const DatabaseUri app = asNewRole(u"qor_app"_s);
    execSql(owner, u"REVOKE CREATE ON SCHEMA public FROM PUBLIC"_s);
    execSql(owner,
            u"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1"_s.arg(
                app.user));
    {
        QSqlDatabase db = openDatabase(app, u"units-pg-app"_s);
        try {
            EXPECT_EQ(migrateSchema(db), 1);
        } catch (const Exception &e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        // Nor does the server take rights it was not given.
        EXPECT_THROW(execSql(db, u"CREATE TABLE X (Y int)"_s), EDatabaseError);
        db.close();
    }
    QSqlDatabase::removeDatabase(u"units-pg-app"_s);
}

// An administrator widens a column while the server runs: the statements each worker
// keeps prepared were planned for the old row type. A read may fail once, but the
// workers must not fail on every call until the server is restarted.
TEST_F(PostgresSchema, KeptStatementsOutliveAChangedColumnType)
{
    execSql(owner, u"CREATE TABLE T (K varchar(4) PRIMARY KEY, V varchar(10))"_s);
    execSql(owner, u"INSERT INTO T VALUES ('a', 'antes')"_s);
    const QString read = u"SELECT V FROM T WHERE K = ?"_s;
    const auto readOnce = [&](QString *value) {
        try {
            SqlStatement statement(threadDatabase(uri), read);
            statement.bind(u"a"_s).exec();
            if (!statement.next())
                return false;
            *value = statement.value(0).toString();
            return true;
        } catch (const EDatabaseError &) {
            return false;
        }
    };
    QString value;
    ASSERT_TRUE(readOnce(&value));
    EXPECT_EQ(value, u"antes"_s);
    execSql(owner, u"ALTER TABLE T ALTER COLUMN V TYPE varchar(20)"_s);
    execSql(owner, u"UPDATE T SET V = 'depois da mudança'"_s);
    readOnce(&value); // may fail: planned for the old type
    EXPECT_TRUE(readOnce(&value));
    EXPECT_EQ(value, u"depois da mudança"_s);
    closeThreadDatabase(uri);
}

struct EncodingCase
{
    const char *name;
    const char *options; // of CREATE DATABASE
};

// Databases an administrator created in another encoding than UTF-8.
class PostgresEncoding : public PostgresSchema, public ::testing::WithParamInterface<EncodingCase>
{
protected:
    QString creationOptions() const override { return QString::fromLatin1(GetParam().options); }
};

TEST_P(PostgresEncoding, KeepAccentsAndFullLengthTexts)
{
    ASSERT_EQ(migrateSchema(owner), 1);
    ASSERT_TRUE(seedDemoData(owner, QDate(2024, 5, 6)));
    const QString longName =
        QString(u"Exercício aeróbico em água, ação contínua; "_s).repeated(3).left(100);
    ASSERT_EQ(longName.size(), 100);
    {
        SqlStatement insert(owner,
                            u"INSERT INTO EXERFISICO (CDEXERFISICO, DSEXERFISICO, "
                            u"QTENERCONS, CDEDICAO) VALUES (?, ?, ?, ?)"_s);
        insert.bind(u"099999"_s).bind(longName).bind(2.5).bind(u"2011"_s).exec();
    }
    const std::pair<QString, QString> expected[] = {
        {u"099999"_s, longName},
        {u"017170"_s, u"Caminhada, 4 km/h, plano, superfície firme"_s}, // from the seed
    };
    for (const auto &[code, name] : expected) {
        SqlStatement select(owner, u"SELECT DSEXERFISICO FROM EXERFISICO WHERE CDEXERFISICO = ?"_s);
        select.bind(code).exec();
        ASSERT_TRUE(select.next()) << code.toStdString();
        EXPECT_EQ(select.value(0).toString(), name) << code.toStdString();
    }
}

// A text the database's encoding cannot hold is refused whole, in Portuguese (the
// database's own words are English, or whatever language its administrator chose), and
// one it can hold is kept as it was sent.
TEST_P(PostgresEncoding, RefuseInPortugueseATextTheEncodingCannotHold)
{
    ASSERT_EQ(migrateSchema(owner), 1);
    ASSERT_TRUE(seedDemoData(owner, QDate(2024, 5, 6)));
    const QByteArray encoding = GetParam().name;
    const struct
    {
        const char *name;
        QString text;
        bool storable;
    } cases[] = {
        {"accents", u"Natação, ritmo moderado"_s, true},
        {"euro sign", u"Natação paga em €"_s, encoding != "latin1"},
        {"emoji", u"Corrida 🏃"_s, encoding == "utf8"},
    };
    const QString refused = u"Falha ao acessar o banco de dados: o texto informado tem "
                            u"caracteres que a codificação do banco de dados não aceita."_s;
    int code = 90000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QString::number(++code).rightJustified(6, u'0');
        try {
            SqlStatement insert(owner,
                                u"INSERT INTO EXERFISICO (CDEXERFISICO, DSEXERFISICO, "
                                u"QTENERCONS, CDEDICAO) VALUES (?, ?, ?, ?)"_s);
            insert.bind(key).bind(c.text).bind(2.5).bind(u"2011"_s).exec();
            EXPECT_TRUE(c.storable) << "stored";
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(c.storable) << e.Message().toStdString();
            EXPECT_EQ(e.Message().toStdString(), refused.toStdString());
        }
        // Looking a row up by such a text is refused the same way.
        try {
            SqlStatement select(owner,
                                u"SELECT CDEXERFISICO FROM EXERFISICO WHERE DSEXERFISICO = ?"_s);
            select.bind(c.text).exec();
            EXPECT_TRUE(c.storable);
            ASSERT_TRUE(select.next());
            EXPECT_EQ(select.value(0).toString(), key);
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(c.storable) << e.Message().toStdString();
            EXPECT_EQ(e.Message().toStdString(), refused.toStdString());
        }
        SqlStatement count(owner, u"SELECT COUNT(*) FROM EXERFISICO WHERE CDEXERFISICO = ?"_s);
        count.bind(key).exec();
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.value(0).toInt(), c.storable ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, PostgresEncoding,
    ::testing::Values(EncodingCase{"utf8", ""},
                      EncodingCase{"latin1",
                                   "ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
                                   "TEMPLATE template0"},
                      EncodingCase{"win1252",
                                   "ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' "
                                   "TEMPLATE template0"}),
    [](const ::testing::TestParamInfo<EncodingCase> &info) {
        return std::string(info.param.name);
    });

// SQLite fails a row, not the statement, when abs() overflows: the first row reads, the
// second fails. That failure must not read as the end of the rows.
TEST(ThreadStatements, RaiseAFailureWhileReadingRows)
{
    QTemporaryDir dir;
    const DatabaseUri uri = DatabaseUri::parse(u"sqlite:"_s + dir.filePath(u"r.db"_s));
    QSqlDatabase db = threadDatabase(uri);
    SqlStatement rows(db, u"SELECT abs(X) FROM (SELECT 1 AS X UNION ALL SELECT ?)"_s);
    rows.bind(std::numeric_limits<qint64>::min()).exec();
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toLongLong(), 1);
    EXPECT_THROW(rows.next(), EDatabaseError);
    // A statement that simply ends still ends quietly.
    SqlStatement one(db, u"SELECT abs(X) FROM (SELECT 1 AS X UNION ALL SELECT ?)"_s);
    one.bind(-2).exec();
    EXPECT_TRUE(one.next());
    EXPECT_TRUE(one.next());
    EXPECT_EQ(one.value(0).toLongLong(), 2);
    EXPECT_FALSE(one.next());
    closeThreadDatabase(uri);
}

TEST(ThreadStatements, AreReusedWithFreshValuesAndMayNest)
{
    QTemporaryDir dir;
    const DatabaseUri uri = DatabaseUri::parse(u"sqlite:"_s + dir.filePath(u"s.db"_s));
    QSqlDatabase db = threadDatabase(uri);
    execSql(db, u"CREATE TABLE T (K varchar(4) PRIMARY KEY, V double precision)"_s);
    for (const auto &[k, v] : {std::pair{u"a"_s, 1.0}, {u"b"_s, 2.0}, {u"c"_s, 3.0}}) {
        SqlStatement insert(db, u"INSERT INTO T VALUES (?, ?)"_s); // the same prepared one
        insert.bind(k).bind(v).exec();
    }
    const QString byKey = u"SELECT V FROM T WHERE K = ?"_s;
    for (const auto &[k, v] : {std::pair{u"c"_s, 3.0}, {u"a"_s, 1.0}, {u"b"_s, 2.0}}) {
        SqlStatement outer(db, byKey);
        outer.bind(k).exec();
        ASSERT_TRUE(outer.next());
        // The same statement again while the first is still reading.
        SqlStatement inner(db, byKey);
        inner.bind(u"a"_s).exec();
        ASSERT_TRUE(inner.next());
        EXPECT_EQ(inner.value(0).toDouble(), 1.0);
        EXPECT_EQ(outer.value(0).toDouble(), v) << k.toStdString();
    }
    // A failed preparation is not kept: once the table exists, the statement works.
    EXPECT_THROW(SqlStatement(db, u"SELECT X FROM U"_s), EDatabaseError);
    execSql(db, u"CREATE TABLE U (X int)"_s);
    SqlStatement later(db, u"SELECT X FROM U"_s);
    later.exec();
    EXPECT_FALSE(later.next());
    db = QSqlDatabase();
    closeThreadDatabase(uri);
}

int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s)
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// A file that opens but is no database fails the connection's setup: every attempt (a
// worker tries again on each call) must leave no connection and no descriptor behind.
TEST(ThreadDatabase, LeavesNothingBehindWhenTheSetupFails)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"not-a-database.db"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();
    const DatabaseUri uri = DatabaseUri::parse(u"sqlite:"_s + file.fileName());
    const qsizetype connections = QSqlDatabase::connectionNames().size();
    const int descriptors = openDescriptors();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_THROW(threadDatabase(uri), EDatabaseError);
    EXPECT_THROW(openDatabase(uri, u"units-not-a-database"_s), EDatabaseError);
    EXPECT_FALSE(QSqlDatabase::contains(u"units-not-a-database"_s));
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), connections);
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(CatalogueSeed, PadsCodesAndReadsMetValues)
{
    QFile seed(u":/qor/db/compendium_2011_sample.tsv"_s);
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    const QList<CatalogueEntry> entries = readCatalogueSeed(seed);
    ASSERT_EQ(entries.size(), 28);
    EXPECT_EQ(entries[0].code, u"001010"_s);
    EXPECT_EQ(entries[0].kcalPerKgHour, 4.0);
    EXPECT_EQ(entries[0].description, u"Ciclismo, menos de 16 km/h, lazer ou deslocamento"_s);
    EXPECT_EQ(entries[0].edition, u"2011"_s);
    const auto sleeping =
        std::find_if(entries.cbegin(), entries.cend(),
                     [](const CatalogueEntry &e) { return e.code == u"007030"_s; });
    ASSERT_NE(sleeping, entries.cend());
    EXPECT_EQ(sleeping->kcalPerKgHour, 0.95);

    for (const QByteArray &bad :
         {QByteArray("code\tmet\tdescricao_pt\tedition\nabc\t1\tX\t2011\n"),
          QByteArray("h\n01010\t4,0\tX\t2011\n"), QByteArray("h\n01010\t4.0\n")}) {
        QBuffer buffer;
        buffer.setData(bad);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_THROW(readCatalogueSeed(buffer), EDatabaseError) << bad.toStdString();
    }
}

using qor::testing::ScopedUmask;

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 0777;
}

struct TokenFileCase
{
    const char *name;
    // Prepares what lies at the token's path ("{dir}/token") before the server reads it.
    std::function<void(const QTemporaryDir &)> prepare;
    QString error; // part of the message; empty: a token is given
    bool warned = false;
};

TEST(TokenFile, IsCreatedOwnerOnlyAndRefusedWhenUnusable)
{
    const auto write = [](const QString &path, const QByteArray &bytes,
                          QFileDevice::Permissions permissions) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    };
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QList<TokenFileCase> cases{
        {"missing: made, even under a permissive umask", [](const QTemporaryDir &) {}, {}},
        {"owner-only file",
         [&](const QTemporaryDir &dir) { write(dir.filePath(u"token"_s), "abc123\n", ownerOnly); },
         {}},
        {"file others may read",
         [&](const QTemporaryDir &dir) {
             write(dir.filePath(u"token"_s), "abc123\n", ownerOnly | QFileDevice::ReadOther);
         },
         {},
         true},
        {"file its group may read",
         [&](const QTemporaryDir &dir) {
             write(dir.filePath(u"token"_s), "abc123\n", ownerOnly | QFileDevice::ReadGroup);
         },
         {},
         true},
        {"empty file",
         [&](const QTemporaryDir &dir) { write(dir.filePath(u"token"_s), "", ownerOnly); },
         u"está vazio"_s},
        {"blank file",
         [&](const QTemporaryDir &dir) { write(dir.filePath(u"token"_s), " \n\t\r\n", ownerOnly); },
         u"está vazio"_s},
        {"a folder in its place",
         [](const QTemporaryDir &dir) { ASSERT_TRUE(QDir(dir.path()).mkdir(u"token"_s)); },
         u"arquivo de token"_s},
        // A device is never read: /dev/zero would fill the server's memory.
        {"a device in its place",
         [](const QTemporaryDir &dir) {
             ASSERT_TRUE(QFile::link(u"/dev/null"_s, dir.filePath(u"token"_s)));
         },
         u"não é um arquivo comum"_s},
        // Whoever may write the folder must not make the server write its token elsewhere.
        {"a link to a file not yet there",
         [](const QTemporaryDir &dir) {
             ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), dir.filePath(u"token"_s)));
         },
         u"arquivo de token"_s},
    };
    for (const TokenFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        c.prepare(dir);
        const QString path = dir.filePath(u"token"_s);
        const bool existed = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
        QString warning;
        QString token;
        QString error;
        {
            ScopedUmask permissive(0);
            try {
                token = loadOrCreateToken(path, &warning);
            } catch (const Exception &e) {
                error = e.Message();
            }
        }
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            EXPECT_TRUE(token.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"elsewhere"_s)));
            continue;
        }
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(token.trimmed().isEmpty());
        EXPECT_EQ(token, token.trimmed());
        EXPECT_EQ(!warning.isEmpty(), c.warned) << warning.toStdString();
        if (!existed) {
            EXPECT_EQ(modeOf(path), mode_t(0600));
            EXPECT_EQ(token.size(), 64);
            EXPECT_EQ(loadOrCreateToken(path), token); // kept, not made again
        }
    }
}

// The SQLite file holds the patients' health data: a new one is the owner's alone,
// whatever the umask, as the token beside it is.
TEST(ThreadDatabase, CreatesANewSqliteFileOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"novo.db"_s);
    {
        ScopedUmask usual(022);
        const DatabaseUri uri = DatabaseUri::parse(u"sqlite:"_s + path);
        {
            const QSqlDatabase db = threadDatabase(uri);
            execSql(db, u"CREATE TABLE T (A INTEGER)"_s);
            execSql(db, u"INSERT INTO T VALUES (1)"_s);
        }
        EXPECT_EQ(modeOf(path), mode_t(0600));
        // The journal SQLite keeps beside it (open, so still there) takes the same mode.
        EXPECT_EQ(modeOf(path + u"-wal"_s), mode_t(0600));
        closeThreadDatabase(uri);
    }
}

// What the server's SQLite connections are set up with; each read back from SQLite.
TEST(ThreadDatabase, SetsUpSqliteForKeysAndDurableCommits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DatabaseUri uri = DatabaseUri::parse(u"sqlite:"_s + dir.filePath(u"t.db"_s));
    const struct
    {
        const char *pragma;
        QVariant expected;
    } settings[] = {
        {"foreign_keys", 1},
        {"journal_mode", u"wal"_s},
        {"synchronous", 2}, // FULL: a commit reported is on disk
        {"busy_timeout", SqlLockWaitMs},
    };
    const QSqlDatabase db = threadDatabase(uri);
    for (const auto &setting : settings) {
        SqlStatement query(db, u"PRAGMA %1"_s.arg(QLatin1StringView(setting.pragma)));
        query.exec();
        ASSERT_TRUE(query.next()) << setting.pragma;
        EXPECT_EQ(query.value(0).toString(), setting.expected.toString()) << setting.pragma;
    }
    closeThreadDatabase(uri);
}

} // namespace
} // namespace qor
