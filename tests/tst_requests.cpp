// How the requests of a job travel, through kestrelon-cli against loopback sites: one identity
// (the browser's User-Agent on every request), one proxy for the program and its browser (its
// credentials too), proxy settings that are refused without showing a password, and HTTPS with
// certificates checked end to end.

#include "demo/demosite.h"
#include "tests/support/clirun.h"
#include "tests/support/loopbackproxy.h"
#include "tests/support/loopbacksite.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <algorithm>

using namespace Qt::StringLiterals;

class TestRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_demo.addRoutes(m_site.server());
        QVERIFY(m_site.start());
        QVERIFY(support::writeBytes(m_dir.filePath(u"Kestrelon.ini"_s),
                                    demo::demoSiteSettings(u"127.0.0.1:%1"_s.arg(m_site.port()))));
    }

    // Every request of a job, the browser's as well as the program's, goes through the one proxy
    // or none does, with the browser's own identity. Proxy settings that could do harm are refused
    // before any request; no message shows the proxy's password.
    void oneIdentityAndOneProxy_data() {
        QTest::addColumn<QStringList>("arguments");   // PROXY stands for the test's proxy
        QTest::addColumn<QStringList>("environment"); // PROXY too
        QTest::addColumn<QByteArray>("credentials");  // that the proxy demands
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("shown"); // in the error output
        const QStringList httpProxy{u"http_proxy=http://PROXY"_s};
        QTest::newRow("http_proxy")
            << QStringList() << httpProxy << QByteArray() << true << 0 << QString();
        QTest::newRow("a no_proxy host bypasses it")
            << QStringList() << httpProxy + QStringList{u"no_proxy=127.0.0.1"_s} << QByteArray()
            << false << 0 << QString();
        // Nothing listens at the environment's proxy, and the test's proxy refuses requests
        // without its credentials.
        QTest::newRow("--proxy with its credentials in its address beats the environment")
            << QStringList{u"--proxy"_s, u"http://reader:s3cret@PROXY"_s}
            << QStringList{u"http_proxy=http://127.0.0.1:9"_s} << QByteArray("reader:s3cret")
            << true << 0 << QString();
        QTest::newRow("a wrong password fails the job instead of asking on")
            << QStringList{u"--proxy"_s, u"http://reader:wrong@PROXY"_s} << QStringList()
            << QByteArray("reader:s3cret") << true << 1 << QString();
        QTest::newRow("an invalid proxy's password")
            << QStringList{u"--proxy"_s, u"http://reader:s3cret@bad host:8080"_s} << QStringList()
            << QByteArray() << false << 64 << u"http://reader:****@bad host:8080"_s;
        QTest::newRow("a no_proxy entry that would add a browser switch")
            << QStringList()
            << QStringList{u"http_proxy=http://127.0.0.1:9"_s,
                           u"no_proxy=localhost,x --remote-debugging-port=9222"_s}
            << QByteArray() << false << 64
            << u"invalid no_proxy entry 'x --remote-debugging-port=9222'"_s;
    }

    void oneIdentityAndOneProxy() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, credentials);
        QFETCH(bool, throughProxy);
        QFETCH(QString, shown);
        support::LoopbackProxy proxy(credentials);
        arguments.replaceInStrings(u"PROXY"_s, proxy.address());
        environment.replaceInStrings(u"PROXY"_s, proxy.address());
        const qsizetype before = m_site.allRequests().size();
        const support::CliRun result = run(arguments << book(), environment);
        QTEST(result.exitCode, "exitCode");
        QVERIFY2(result.err.contains(shown), qPrintable(result.err));
        QVERIFY(!result.err.contains(u"s3cret"_s));
        const QList<support::SeenRequest> seen = m_site.allRequests().mid(before);
        QCOMPARE(proxy.carried(), throughProxy ? seen.size() : 0);
        if (result.exitCode != 0) {
            QCOMPARE(seen.size(), 0);
            return;
        }
        QVERIFY(std::ranges::any_of(seen, &support::SeenRequest::fromBrowser));
        // One identity, and it is the browser's own.
        for (const support::SeenRequest &request : seen)
            QCOMPARE(request.userAgent, seen.first().userAgent);
        QVERIFY2(seen.first().userAgent.contains(u"Chrome/"_s), qPrintable(seen.first().userAgent));
    }

    // A job on a site whose CA is trusted through SSL_CERT_FILE, then one on the same site whose CA
    // is unknown: it fails, naming the host.
    void certificatesChecked() {
        QTemporaryDir keys;
        const auto file = [&keys](const QString &name) { return keys.filePath(name); };
        // A CA of the test's own and a certificate it signs for 127.0.0.1 (NAME.pem, its key in
        // NAME.key).
        QVERIFY(support::makeCertificate(keys.path(), u"ca"_s,
                                         {u"-subj"_s, u"/CN=Kestrelon test CA"_s}));
        QVERIFY(support::makeCertificate(keys.path(), u"site"_s,
                                         {u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                                          u"subjectAltName=IP:127.0.0.1"_s, u"-addext"_s,
                                          u"basicConstraints=CA:FALSE"_s, u"-CA"_s,
                                          file(u"ca.pem"_s), u"-CAkey"_s, file(u"ca.key"_s)}));

        httplib::SSLServer server(file(u"site.pem"_s).toLocal8Bit().constData(),
                                  file(u"site.key"_s).toLocal8Bit().constData());
        QVERIFY(server.is_valid());
        m_demo.addRoutes(server);
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        const QString settings = m_dir.filePath(u"Kestrelon.ini"_s);
        QVERIFY(
            support::writeBytes(settings, support::readBytes(settings) +
                                              demo::demoSiteSettings(u"127.0.0.1:%1"_s.arg(port))));
        const QString address =
            u"https://127.0.0.1:%1%2"_s.arg(port).arg(QString::fromLatin1(demo::kDemoBookFolder));
        const support::CliRun trusted = run({address}, {u"SSL_CERT_FILE="_s + file(u"ca.pem"_s)});
        const support::CliRun unknown = run({address});
        server.stop();
        serving.join();
        QCOMPARE(trusted.exitCode, 0);
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(unknown.err.contains(u"127.0.0.1:%1"_s.arg(port)) &&
                     unknown.err.contains(u"certificate"_s, Qt::CaseInsensitive),
                 qPrintable(unknown.err));
    }

private:
    support::CliRun run(const QStringList &arguments, const QStringList &environment = {}) {
        return support::runCli(QStringList{u"--settings"_s, m_dir.filePath(u"Kestrelon.ini"_s)} +
                                   arguments,
                               {.environment = environment});
    }
    QString book() const { return m_site.url(QString::fromLatin1(demo::kDemoBookFolder)); }

    support::LoopbackSite m_site;
    demo::DemoBook m_book = demo::generateDemoBook({.chapters = 3, .volumes = 1, .paragraphs = 2});
    demo::DemoSite m_demo{m_book};
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestRequests)
#include "tests/tst_requests.moc"
