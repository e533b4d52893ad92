// The address row and the settings column: client options kept per address
// (against python3-websockets on loopback), the recent-address popup and
// tooltip, the column's splitter.
#include "LoopbackOnly.h"
#include "PythonPeer.h"
#include "WindowControls.h"

#include "websocket/SettingsPanel.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using State = ConnectionManager::State;

class AddressBarTest : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 15000;
    bool pythonReady = false;
    QTemporaryDir dir;
    std::unique_ptr<WebSocketWidget> window;
    std::unique_ptr<WindowControls> c;
    std::vector<std::unique_ptr<PythonPeer>> peers;

    QString settingsPath() const { return dir.filePath(u"Sockwise.conf"_s); }
    void open()
    {
        c.reset();
        window = std::make_unique<WebSocketWidget>();
        window->useSettingsFile(settingsPath());
        c = std::make_unique<WindowControls>(window.get());
    }
    quint16 start(const QStringList& args = {})
    {
        PythonPeer* peer =
            peers.emplace_back(std::make_unique<PythonPeer>(u"handshake_server.py"_s, args)).get();
        return QTest::qWaitFor([peer] { return !peer->linesWith(u"PORT "_s).isEmpty(); }, kTimeout)
                   ? peer->linesWith(u"PORT "_s).first().toUShort()
                   : 0;
    }
    bool connectAndClose(int openedBefore, PythonPeer* peer)
    {
        c->connectButton->click();
        const bool opened = QTest::qWaitFor(
            [&] { return peer->linesWith(u"OPEN"_s).size() > openedBefore; }, kTimeout);
        const bool connected =
            QTest::qWaitFor([&] { return c->connection->state() == State::Connected; }, kTimeout);
        c->connectButton->click();
        return opened && connected &&
               QTest::qWaitFor([&] { return c->connection->state() == State::Idle; }, kTimeout);
    }
    QLabel* mark() const { return c->find<QLabel>("optionsMark"); }
    QAbstractItemView* popup() const { return c->urlEdit->completer()->popup(); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        keepNetworkOnLoopback();
        pythonReady = PythonPeer::available();
        QVERIFY(dir.isValid());
    }
    void init()
    {
        QFile::remove(settingsPath());
        open();
    }
    void cleanup()
    {
        c.reset();
        window.reset();
        peers.clear();
    }

    void shouldKeepOptionsPerAddressAndBringThemBackFromTheRecentList()
    {
        REQUIRE_PYTHON();
        const quint16 guarded = start({u"--token"_s, u"Authorization:Bearer s3cret"_s});
        const quint16 plain = start();
        QVERIFY(guarded && plain);
        const QString a = u"ws://127.0.0.1:%1/feed"_s.arg(guarded);
        const QString b = u"ws://127.0.0.1:%1/feed"_s.arg(plain);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        c->urlEdit->setText(a);
        ClientOptions auth;
        auth.headers = u"Authorization: Bearer s3cret"_s;
        auth.heartbeatSeconds = 30;
        c->connection->setClientOptions(auth);
        QVERIFY(mark()->isVisible());
        QCOMPARE(mark()->text(), u"⚙ 2"_s);
        QVERIFY(connectAndClose(0, peers.at(0).get()));

        // Another server starts from the defaults: the header stays with its own.
        c->urlEdit->setText(b);
        QVERIFY(mark()->isHidden());
        QVERIFY(c->connection->clientOptions().isDefault());
        QVERIFY(connectAndClose(0, peers.at(1).get()));
        QVERIFY(peers.at(1)->linesWith(u"HEADER Authorization"_s).isEmpty());

        // The query names no other server.
        c->urlEdit->setText(a + u"?room=2"_s);
        QCOMPARE(mark()->text(), u"⚙ 2"_s);
        c->urlEdit->setText(b);

        // Picked from the recent list, the address brings its options back.
        c->urlEdit->setFocus();
        QTest::keyClick(c->urlEdit, Qt::Key_Down);
        QTRY_VERIFY(popup()->isVisible());
        const QModelIndexList rows =
            popup()->model()->match(popup()->model()->index(0, 0), Qt::DisplayRole, a);
        QCOMPARE(rows.size(), 1);
        popup()->setCurrentIndex(rows.first());
        QTest::keyClick(popup(), Qt::Key_Return);
        QCOMPARE(c->urlEdit->text(), a);
        QCOMPARE(c->connection->clientOptions(), auth);
        QVERIFY(connectAndClose(1, peers.at(0).get()));
        QVERIFY(peers.at(0)->linesWith(u"REFUSED"_s).isEmpty());

        // And in the next lifetime (the secret itself is kept only when asked to).
        open();
        c->urlEdit->setText(b);
        QVERIFY(c->connection->clientOptions().isDefault());
        c->urlEdit->setText(a);
        QCOMPARE(c->connection->clientOptions().heartbeatSeconds, 30);
        QCOMPARE(mark()->text(), u"⚙ 1"_s);
    }

    void shouldWidenTheRecentAddressPopupWithinTheScreen_data()
    {
        QTest::addColumn<int>("pathLength");
        QTest::newRow("wider than the field") << 60;
        QTest::newRow("wider than the screen") << 400;
    }
    void shouldWidenTheRecentAddressPopupWithinTheScreen()
    {
        QFETCH(int, pathLength);
        const QString longest = u"ws://127.0.0.1:8080/"_s + QString(pathLength, u'p');
        window->findChild<SettingsPanel*>()->setRecentAddresses(
            {u"ws://127.0.0.1:8080/ws"_s, longest, u"wss://user:pw9@echo.test/ws"_s});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        c->urlEdit->setFocus();
        QTest::keyClick(c->urlEdit, Qt::Key_Down);
        QTRY_VERIFY(popup()->isVisible());

        const QRect screen = c->urlEdit->screen()->availableGeometry();
        const int needed = popup()->fontMetrics().horizontalAdvance(longest);
        QTRY_VERIFY(popup()->width() >= std::min(needed, screen.width()));
        QVERIFY(popup()->width() > c->urlEdit->width());
        QVERIFY(screen.contains(popup()->window()->geometry()));

        // The field cuts it; its tooltip has it whole, secrets masked.
        c->urlEdit->setText(longest);
        QCOMPARE(c->urlEdit->toolTip(), longest);
        c->urlEdit->setText(u"wss://user:pw9@echo.test/ws?token=abc"_s);
        QCOMPARE(c->urlEdit->toolTip(), u"wss://•••@echo.test/ws?token=•••"_s);
    }

    void shouldKeepTheWidenedSettingsColumnAcrossStarts()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* splitter = c->find<QSplitter>("bodySplitter");
        const int column = c->settingsScroll->width();
        QWidget* panel = c->settingsScroll->widget();
        const int field = c->urlEdit->width() - panel->width();
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(150, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(150, 0));
        QTRY_COMPARE(c->settingsScroll->width(), column + 150);
        // The panel and its fields follow the column.
        QTRY_COMPARE(panel->width(), c->settingsScroll->viewport()->width());
        QTRY_COMPARE(c->urlEdit->width() - panel->width(), field);
        // The log, not the column, takes what the window gains.
        window->resize(1400, 800);
        QTRY_COMPARE(window->width(), 1400);
        QCOMPARE(c->settingsScroll->width(), column + 150);

        open();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(c->settingsScroll->width(), column + 150);
    }

    void shouldCloseTheGapsOfHiddenGroupsAfterAModeSwitch()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        c->serverRadio->click();
        c->clientRadio->click();
        QWidget* panel = c->settingsScroll->widget();
        QTRY_COMPARE(panel->height(), panel->sizeHint().height());
        int bottom = -1;
        for (auto* group : panel->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
            if (group->isHidden())
                continue;
            if (bottom >= 0)
                QCOMPARE(group->y() - bottom, panel->layout()->spacing());
            bottom = group->geometry().bottom() + 1;
        }
        QCOMPARE(bottom, panel->height());
    }
};

QTEST_MAIN(AddressBarTest)
#include "tst_addressbar.moc"
