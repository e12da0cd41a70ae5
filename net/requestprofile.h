#pragma once
// How every request of the program presents itself and travels, defined once for the process:
// the browser's own User-Agent, one proxy (from --proxy or the environment) and the certificate
// authorities to trust. libcurl and the browser engine both follow it.

#include <QByteArray>
#include <QString>

#include <optional>

class QUrl;

namespace requestProfile {

// The proxy of each scheme ("" for none) and the hosts that bypass it, comma-separated as in
// no_proxy ("*" for all).
struct Proxy {
    QString http;
    QString https;
    QString noProxy;
};

// The proxy from commandLine (--proxy, for every scheme) when it is not empty, else from the
// environment as curl reads it (http_proxy; https_proxy or HTTPS_PROXY; all_proxy or ALL_PROXY;
// no_proxy or NO_PROXY). nullopt, with the reason in *error, when an address is not one a proxy
// can have or a no_proxy entry is not a host, an address or a network (noProxyEntryValid). The
// reason never shows a password.
std::optional<Proxy> resolveProxy(const QString &commandLine, QString *error);

// A proxy address as it may be shown: its password, if any, replaced by "****"
// ("http://user:****@host:3128"). Works on any text, valid address or not.
QString maskedProxy(const QString &address);

// Whether entry (one comma-separated part of no_proxy, trimmed) is a host name, an IP address
// or a network in CIDR form, with an optional leading "." or "*." and an optional ":port", or
// "*" alone. Anything else (spaces, quotes, "=", ";", a leading "-") is refused: the entries go
// into the browser engine's switches.
bool noProxyEntryValid(const QString &entry);

// The proxy every request uses from now on; none until it is set.
void setProxy(const Proxy &proxy);
Proxy proxy();
// The proxy for url's scheme ("" for none).
QString proxyFor(const QByteArray &url);

// Whether a request for url goes straight to its host rather than through the proxy: there is
// no proxy for its scheme (ws as http, wss as https), or no_proxy names its host. A name that
// ends in a no_proxy entry counts (libcurl's reading, wider than the engine's).
bool direct(const QUrl &url);

// The user name and password of the proxy whose host is proxyHost, as its address gives them
// (percent escapes decoded); nullopt when that proxy has none, or no proxy has that host.
struct Credentials {
    QString user;
    QString password;
};
std::optional<Credentials> proxyCredentials(const QString &proxyHost);

// The browser engine's switches for the same proxy: the proxy server and its bypass list, or no
// proxy at all. The engine would otherwise bypass loopback addresses on its own, and pick a
// proxy of the desktop's where none is set. Credentials stay out of the switches (the engine
// asks for them; see proxyCredentials), and so does any no_proxy entry that is not valid.
QByteArray browserProxyFlags(const Proxy &proxy);

// The User-Agent every request sends: the hidden browser's own, set at start-up.
void setUserAgent(const QByteArray &userAgent);
QByteArray userAgent();

// A bundle of certificate authorities to trust instead of the system's, from SSL_CERT_FILE or
// CURL_CA_BUNDLE; "" for the system's store.
QString caBundle();

} // namespace requestProfile
