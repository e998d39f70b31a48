#pragma once

#include "sqldialect.h"

#include <QString>

namespace qor {

// Where the data lives: "sqlite:PATH" or "postgresql://user[:password]@host[:port]/database".
struct DatabaseUri
{
    SqlDialect dialect = SqlDialect::SQLite;
    QString path; // SQLite: the database file
    QString host; // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString database;

    // Raises EDatabaseError with a Portuguese message when the text is not such a URI.
    static DatabaseUri parse(const QString &text);
    QString toString() const;
    // For logs and messages: never shows the password.
    QString toDisplayString() const;
    bool operator==(const DatabaseUri &) const = default;
};

} // namespace qor
