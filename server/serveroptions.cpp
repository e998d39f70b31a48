#include "serveroptions.h"

#include "rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace qor {

namespace {

[[noreturn]] void refuse(const QString &message)
{
    throw Exception(message);
}

QString valueOf(const QStringList &arguments, int &i, const QString &option)
{
    if (i + 1 >= arguments.size())
        refuse(u"A opção %1 precisa de um valor."_s.arg(option));
    return arguments[++i];
}

void parseListen(const QString &text, ServerOptions &options)
{
    const int colon = text.lastIndexOf(u':');
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']')) // [::1]:7400
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (colon <= 0 || host.isEmpty() || !ok || port < 0 || port > 65535)
        refuse(
            u"Endereço de escuta inválido \"%1\": use HOST:PORTA (porta 0 a 65535)."_s.arg(text));
    options.listenHost = host;
    options.port = quint16(port);
}

QString defaultTokenFile(const DatabaseUri &database)
{
    if (database.dialect == SqlDialect::SQLite)
        return QFileInfo(database.path).absoluteFilePath() + u".token"_s;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + u"/qor/qor-server.token"_s;
}

} // namespace

ServerOptions parseServerOptions(const QStringList &arguments)
{
    ServerOptions options;
    QString database = u"sqlite:qor.db"_s;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == u"--help"_s || arg == u"-h"_s) {
            options.help = true;
        } else if (arg == u"--db"_s) {
            database = valueOf(arguments, i, arg);
        } else if (arg == u"--listen"_s) {
            parseListen(valueOf(arguments, i, arg), options);
        } else if (arg == u"--token-file"_s) {
            options.tokenFile = valueOf(arguments, i, arg);
        } else if (arg == u"--demo"_s) {
            options.demo = true;
        } else if (arg == u"--tls-cert"_s) {
            options.tlsCertificate = valueOf(arguments, i, arg);
        } else if (arg == u"--tls-key"_s) {
            options.tlsKey = valueOf(arguments, i, arg);
        } else if (arg == u"--workers"_s) {
            bool ok = false;
            const QString text = valueOf(arguments, i, arg);
            options.workers = text.toInt(&ok);
            if (!ok || options.workers < 1 || options.workers > 256)
                refuse(u"Número de workers inválido \"%1\": use de 1 a 256."_s.arg(text));
        } else {
            refuse(u"Opção desconhecida: %1. Use --help para ver as opções."_s.arg(arg));
        }
    }
    if (options.help)
        return options;
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty())
        refuse(u"Para TLS informe --tls-cert e --tls-key juntos."_s);
    options.database = DatabaseUri::parse(database);
    if (options.tokenFile.isEmpty())
        options.tokenFile = defaultTokenFile(options.database);
    return options;
}

QString serverUsage()
{
    return u"Uso: qor-server [opções]\n"
           u"Servidor do serviço de planejamento de exercícios (rdmPlanejaExerc).\n\n"
           u"  --db URI            sqlite:CAMINHO ou "
           u"postgresql://usuario[:senha]@servidor:porta/banco\n"
           u"                      (padrão: sqlite:qor.db na pasta atual)\n"
           u"  --listen HOST:PORTA endereço de escuta (padrão 127.0.0.1:7400; porta 0 = qualquer "
           u"livre)\n"
           u"  --token-file ARQ    token da instalação (criado na primeira execução, permissão "
           u"0600;\n"
           u"                      padrão: ao lado do arquivo SQLite, ou em $XDG_DATA_HOME/qor/)\n"
           u"  --demo              cria os dados de demonstração quando o banco está vazio\n"
           u"  --tls-cert ARQ      certificado PEM para conexões TLS (com --tls-key)\n"
           u"  --tls-key ARQ       chave privada PEM do certificado\n"
           u"  --workers N         chamadas atendidas em paralelo (padrão 4)\n"
           u"  --help              mostra esta ajuda\n"_s;
}

} // namespace qor
