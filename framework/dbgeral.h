#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace qor {

// The host's general data module: the connection to the catalogue database. The host
// creates one, opens it and makes it the global one with SetDtmDBGeral; the queries of
// the screens run on it.
class TdtmDBGeral : public QObject
{
    Q_OBJECT
public:
    explicit TdtmDBGeral(QObject *parent = nullptr);
    ~TdtmDBGeral() override; // closes the connection; stops being the global one

    // Opens the catalogue named by the settings (CatalogueURI).
    void Open();
    // Opens "sqlite:PATH" or "postgresql://user[:password]@host:port/db"; raises
    // EDatabaseError with a Portuguese message when it cannot (a database server that
    // cannot be reached is tried again by CurrentDatabase). An open connection is
    // closed first.
    void Open(const QString &uri);
    void Close();
    bool Connected() const;

    const QString &URI() const { return m_uri; }
    // The open connection (an invalid QSqlDatabase while closed). Thread-bound: use it
    // on the user-interface thread only.
    QSqlDatabase Database() const;
    // The connection the queries run on: Database(), first opened again when the SQLite
    // file it opened has been replaced or removed since (a restored copy, a new database
    // of the server), so no row of a file that is no longer the catalogue is read, or
    // when the database server dropped it. Raises EDatabaseError when the file is gone,
    // without making an empty one, or when the server cannot be reached; the next call
    // tries again.
    QSqlDatabase CurrentDatabase();
    // "QSQLITE", "QPSQL", ...; empty while closed.
    QString DriverName() const;

private:
    QString m_uri;
    QString m_connectionName;
    // The URI whose file went missing under the open connection: opened again once
    // the file is back.
    QString m_lostUri;
};

// The general data module the host made global; nullptr before it did.
TdtmDBGeral *dtmDBGeral();
void SetDtmDBGeral(TdtmDBGeral *module);

} // namespace qor
