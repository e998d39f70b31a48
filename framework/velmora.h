#pragma once

#include <QString>

namespace qor {

// Settings, unit Velmora: the host's settings file, an INI file read through QSettings.
// Its path is the environment variable QOR_SETTINGS when set, otherwise
// "qor/qor-host.ini" in the user's configuration folder. Every getter reads the file
// anew, so a change made while the host runs is seen at the next connection. A path
// that is not a regular file (a named pipe, a device) is never opened: the getters give
// their defaults, the writers refuse, and WebSettingsProblem() says why.
//
// [server]    host, port, token, tokenFile, tls, caFile, connectTimeoutMs, callTimeoutMs
// [catalogue] uri   ("sqlite:PATH" or "postgresql://user[:password]@host:port/db")

QString SettingsPath();
// Why the settings file cannot be used at all (it is not a regular file), as a
// Portuguese sentence naming it; empty when it can, or when there is none yet.
QString SettingsFileProblem();

// While one exists on this thread, the getters answer from the file as it was when it
// was made: an opening of the connection reads the file once, so a change written
// meanwhile is taken whole at the next opening, never half of it. One made while
// another exists uses the other's values.
class SettingsSnapshot
{
public:
    SettingsSnapshot();
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot &) = delete;
    SettingsSnapshot &operator=(const SettingsSnapshot &) = delete;

private:
    bool m_outermost;
};

// The application server's host name; "127.0.0.1" when not set.
QString WebURL();
// The application server's port; 7400 when not set or not a valid port.
int WebPort();
// The installation's token: "token" when set, else the first line of the file named by
// "tokenFile"; empty when neither gives one.
QString WebToken();
// Why WebToken() gives no token, as a Portuguese sentence naming the setting or the file;
// empty when it gives one. The server refuses every connection without a token.
QString WebTokenProblem();
bool WebTls(); // false when not set
// A port or TLS value written in the file that the getters would not take as written,
// as a Portuguese sentence naming the key and the file; empty when there is none. The
// connection refuses to open on it rather than use the default in its place.
QString WebSettingsProblem();
QString WebCaFile(); // PEM file trusted for TLS; empty: the system's
int WebConnectTimeoutMs(); // 5000 when not set or not positive
int WebCallTimeoutMs(); // 30000 when not set or not positive
// The catalogue database; a SQLite file "qor/catalogue.db" in the user's data folder
// when not set.
QString CatalogueURI();

// What the host, its start script and the tests write. Empty texts and zero numbers
// leave the key as it is in the file.
struct HostSettings
{
    QString host;
    int port = 0;
    QString token;
    QString tokenFile;
    bool tls = false;
    QString caFile;
    int connectTimeoutMs = 0;
    int callTimeoutMs = 0;
    QString catalogueUri;
};

// Writes the given values (tls always) into the settings file, creating its folder;
// returns false with a Portuguese reason in *error when the file cannot be written.
bool WriteHostSettings(const HostSettings &settings, QString *error = nullptr);
// Writes one key ("server/port", "catalogue/uri", ...) as text.
bool WriteSetting(const QString &key, const QString &value, QString *error = nullptr);

} // namespace qor
