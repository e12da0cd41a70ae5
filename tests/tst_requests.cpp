// How the requests of a job travel, through kestrelon-cli against loopback sites: one identity
// (the browser's User-Agent on every request), one proxy for the program and its browser (its
// credentials too), proxy settings that are refused without showing a password, and HTTPS with
// certificates checked end to end.

#include "demo/demosite.h"
#include "tests/support/clirun.h"
#include "tests/support/loopbackproxy.h"
#include "tests/support/loopbacksite.h"
#include "tests/support/testfiles.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

using namespace Qt::StringLiterals;

class TestRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oneIdentity();
    void oneProxy_data();
    void oneProxy();
    void proxyCredentials_data();
    void proxyCredentials();
    void proxySettingsRefused_data();
    void proxySettingsRefused();
    void certificatesChecked_data();
    void certificatesChecked();

private:
    support::CliRun run(const QStringList &arguments, const QStringList &environment = {}) {
        return support::runCli(QStringList{u"--settings"_s, m_dir.filePath(u"Kestrelon.ini"_s)} +
                                   arguments,
                               {.environment = environment});
    }
    QString book() const { return m_site.url(QString::fromLatin1(demo::kDemoBookFolder)); }

    support::LoopbackSite m_site;
    demo::DemoBook m_book;
    std::unique_ptr<demo::DemoSite> m_demo;
    QTemporaryDir m_dir;
};

void TestRequests::initTestCase() {
    m_book = demo::generateDemoBook({.chapters = 3, .volumes = 1, .paragraphs = 2});
    m_demo = std::make_unique<demo::DemoSite>(m_book);
    m_demo->addRoutes(m_site.server());
    QVERIFY(m_site.start());
    QVERIFY(support::writeBytes(m_dir.filePath(u"Kestrelon.ini"_s),
                                demo::demoSiteSettings(u"127.0.0.1:%1"_s.arg(m_site.port()))));
}

void TestRequests::oneIdentity() {
    const qsizetype before = m_site.allRequests().size();
    QCOMPARE(run({book()}).exitCode, 0);
    const QList<support::SeenRequest> seen = m_site.allRequests().mid(before);
    QSet<QString> agents;
    bool browserSeen = false;
    for (const support::SeenRequest &request : seen) {
        agents.insert(request.userAgent);
        browserSeen |= request.fromBrowser;
    }
    QVERIFY(browserSeen);
    QVERIFY(seen.size() > 3);
    // One identity, and it is the browser's own.
    QCOMPARE(agents.size(), 1);
    QVERIFY2(agents.begin()->contains(u"Chrome/"_s), qPrintable(*agents.begin()));
}

void TestRequests::oneProxy_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("commandLine"); // --proxy names the test's proxy
    QTest::addColumn<bool>("throughProxy");
    QTest::newRow("http_proxy") << QStringList{u"http_proxy=PROXY"_s} << false << true;
    QTest::newRow("a no_proxy host bypasses it")
        << QStringList{u"http_proxy=PROXY"_s, u"no_proxy=127.0.0.1"_s} << false << false;
    QTest::newRow("--proxy beats the environment")
        << QStringList{u"http_proxy=http://127.0.0.1:9"_s} << true << true;
}

void TestRequests::oneProxy() {
    QFETCH(QStringList, environment);
    QFETCH(bool, commandLine);
    QFETCH(bool, throughProxy);
    support::LoopbackProxy proxy;
    QVERIFY(!proxy.url().isEmpty());
    environment.replaceInStrings(u"PROXY"_s, proxy.url());
    const qsizetype before = m_site.allRequests().size();
    QStringList arguments;
    if (commandLine)
        arguments << u"--proxy"_s << proxy.url();
    arguments << book();
    QCOMPARE(run(arguments, environment).exitCode, 0);
    const QList<support::SeenRequest> seen = m_site.allRequests().mid(before);
    if (!throughProxy) {
        QVERIFY(proxy.carried().isEmpty());
        return;
    }
    // Every request of the job, the browser's as well as the program's, went through it.
    QCOMPARE(proxy.carried().size(), seen.size());
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(),
                        [](const support::SeenRequest &r) { return r.fromBrowser; }));
}

void TestRequests::proxyCredentials_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the right password") << u"s3cret"_s << 0;
    QTest::newRow("a wrong password fails the job instead of asking on") << u"wrong"_s << 1;
}

void TestRequests::proxyCredentials() {
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    support::LoopbackProxy proxy("reader:s3cret");
    QVERIFY(!proxy.url().isEmpty());
    const QString address = proxy.url().replace(u"://"_s, u"://reader:%1@"_s.arg(password));
    const qsizetype before = m_site.allRequests().size();
    QCOMPARE(run({u"--proxy"_s, address, book()}).exitCode, exitCode);
    const QList<support::SeenRequest> seen = m_site.allRequests().mid(before);
    if (exitCode != 0) {
        QVERIFY(seen.isEmpty());
        return;
    }
    // The browser answered the proxy's question from the address; libcurl sent them unasked.
    QVERIFY(proxy.challenged() > 0);
    QCOMPARE(proxy.carried().size(), seen.size());
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(),
                        [](const support::SeenRequest &r) { return r.fromBrowser; }));
}

void TestRequests::proxySettingsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("shown");  // in the message
    QTest::addColumn<QString>("hidden"); // never in it
    QTest::newRow("an invalid proxy's password")
        << QStringList{u"--proxy"_s, u"http://reader:s3cret@bad host:8080"_s} << QStringList()
        << u"http://reader:****@bad host:8080"_s << u"s3cret"_s;
    QTest::newRow("a no_proxy entry that would add a browser switch")
        << QStringList()
        << QStringList{u"http_proxy=http://127.0.0.1:9"_s,
                       u"no_proxy=localhost,x --remote-debugging-port=9222"_s}
        << u"invalid no_proxy entry 'x --remote-debugging-port=9222'"_s << QString();
}

void TestRequests::proxySettingsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);
    const support::CliRun result = run(arguments << book(), environment);
    QCOMPARE(result.exitCode, 64);
    QVERIFY2(result.err.contains(shown), qPrintable(result.err));
    QVERIFY(hidden.isEmpty() || !result.err.contains(hidden));
}

void TestRequests::certificatesChecked_data() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the test CA trusted through SSL_CERT_FILE") << true;
    QTest::newRow("an unknown CA fails the job, naming the host") << false;
}

void TestRequests::certificatesChecked() {
    QFETCH(bool, trusted);
    QTemporaryDir keys;
    const auto file = [&keys](const char *name) {
        return keys.filePath(QString::fromLatin1(name));
    };
    // A CA of the test's own and a certificate it signs for 127.0.0.1.
    const QStringList steps[] = {
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
         u"-subj"_s, u"/CN=Kestrelon test CA"_s, u"-keyout"_s, file("ca.key"), u"-out"_s,
         file("ca.pem")},
        {u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, u"/CN=127.0.0.1"_s,
         u"-keyout"_s, file("site.key"), u"-out"_s, file("site.csr")},
        {u"x509"_s, u"-req"_s, u"-in"_s, file("site.csr"), u"-CA"_s, file("ca.pem"), u"-CAkey"_s,
         file("ca.key"), u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-extfile"_s, file("san.ext"),
         u"-out"_s, file("site.pem")},
    };
    QVERIFY(support::writeBytes(file("san.ext"), "subjectAltName=IP:127.0.0.1\n"));
    for (const QStringList &step : steps)
        QCOMPARE(QProcess::execute(u"openssl"_s, step), 0);

    httplib::SSLServer server(file("site.pem").toLocal8Bit().constData(),
                              file("site.key").toLocal8Bit().constData());
    QVERIFY(server.is_valid());
    m_demo->addRoutes(server);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    const QString settings = m_dir.filePath(u"Kestrelon.ini"_s);
    QVERIFY(support::writeBytes(settings, support::readBytes(settings) +
                                              demo::demoSiteSettings(u"127.0.0.1:%1"_s.arg(port))));
    const QString address =
        u"https://127.0.0.1:%1%2"_s.arg(port).arg(QString::fromLatin1(demo::kDemoBookFolder));
    const support::CliRun result =
        run({address}, trusted ? QStringList{u"SSL_CERT_FILE="_s + file("ca.pem")} : QStringList());
    server.stop();
    serving.join();
    if (trusted) {
        QCOMPARE(result.exitCode, 0);
    } else {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(u"127.0.0.1:%1"_s.arg(port)) &&
                     result.err.contains(u"certificate"_s, Qt::CaseInsensitive),
                 qPrintable(result.err));
    }
}

QTEST_MAIN(TestRequests)
#include "tests/tst_requests.moc"
