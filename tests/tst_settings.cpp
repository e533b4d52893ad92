#include "LoopbackOnly.h"

#include "WindowControls.h"
#include "app/SettingsStore.h"
#include "comm/ExportDialogs.h"
#include "i18n/LanguageManager.h"
#include "websocket/QuickSendPanel.h"
#include "websocket/RecentAddresses.h"
#include "websocket/SendHistory.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class SettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_importPath;
    QStringList m_warnings;

    QString settingsPath() const { return m_dir.filePath(u"Sockwise.conf"_s); }

    static QStringList sysMessages(WebSocketWidget& window)
    {
        QStringList out;
        for (const LogEntry& entry : WindowControls(&window).comm->entries()) {
            if (entry.direction() == LogEntry::SYS)
                out.append(entry.text());
        }
        return out;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The window listens on loopback with one in-process client; returns it.
    static std::unique_ptr<QWebSocket> listenWithClient(WindowControls& c)
    {
        c.serverRadio->setChecked(true);
        for (int attempt = 0; attempt < 5 && !c.isConnected(); ++attempt) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const quint16 port = probe.serverPort();
            probe.close();
            c.portSpin->setValue(port);
            c.connectButton->click();
        }
        auto client = std::make_unique<QWebSocket>();
        client->open(QUrl(u"ws://127.0.0.1:%1/ws"_s.arg(c.portSpin->value())));
        if (!QTest::qWaitFor([&] { return c.connection->clientIds().size() == 1; }, 10000))
            return nullptr;
        return client;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        keepNetworkOnLoopback();
        QVERIFY(m_dir.isValid());
        ExportDialogs::getOpenFileName = [this](QWidget*, const QString&, const QString&,
                                                const QString&) {
            return m_importPath;
        };
        ExportDialogs::getSaveFileName = [this](QWidget*, const QString&, const QString&,
                                                const QString&, QString*) {
            return m_importPath;
        };
        ExportDialogs::warning = [this](QWidget*, const QString&, const QString& text) {
            m_warnings.append(text);
        };
    }
    void init()
    {
        QFile::remove(settingsPath());
        m_warnings.clear();
    }
    void cleanup() { LanguageManager::setEnglish(false); }
    void cleanupTestCase() { ExportDialogs::restoreDefaults(); }

    void shouldShowTheDefaultsOnAFirstStartAndWriteNothingUntilAChange()
    {
        WebSocketWidget plain;
        WebSocketWidget first;
        first.useSettingsFile(settingsPath());
        WindowSettings defaults;
        defaults.geometry = plain.settings().geometry;
        QCOMPARE(plain.settings(), defaults);
        QCOMPARE(first.settings(), defaults);
        QCOMPARE(first.size(), QSize(1120, 760));
        QCOMPARE(WindowControls(&first).connectButton->text(), u"连接"_s);
        QVERIFY(sysMessages(first).isEmpty());
        QVERIFY(!first.settingsStore()->isSavePending());
        QVERIFY(!QFile::exists(settingsPath()));
    }

    void shouldRestoreWhatWasSetInTheNextLifetime()
    {
        WindowSettings expected;
        {
            WebSocketWidget window;
            window.useSettingsFile(settingsPath());
            WindowControls c(&window);
            c.serverRadio->setChecked(true);
            c.urlEdit->setText(u"ws://example.test:9001/feed"_s);
            c.portSpin->setValue(9100);
            c.pathEdit->setText(u"/feed"_s);
            c.encodingCombo->setCurrentText(u"GBK"_s);
            c.hexDisplayCheck->setChecked(true);
            c.timestampCheck->setChecked(false);
            c.autoScrollCheck->setChecked(false);
            c.find<QPushButton>("detailToggle")->setChecked(true);
            c.lineSpacingSpin->setValue(4);
            c.fontSizeSpin->setValue(14);
            c.hexSendCheck->setChecked(true);
            c.binaryRadio->setChecked(true);
            c.enterSendCheck->setChecked(false);
            c.intervalSpin->setValue(250);
            c.autoSendCheck->setChecked(true);
            ChartEngine* chart = c.chartEngine;
            chart->enableCheckBox()->setChecked(true);
            chart->templateCombo()->setCurrentIndex(2);
            chart->ruleNameEdit()->setText(u"温度"_s);
            chart->expressionEdit()->setText(u"t=(\\d+)"_s);
            chart->onAddRule();
            // Made by the analysis: a kind the expression alone would not give.
            chart->addRule(ChartRule{u"第一"_s, IndexedValue, u"0"_s, RightAxis});
            chart->chartTypeCombo()->setCurrentIndex(ChartEngine::Scatter);
            chart->timeWindowSpin()->setValue(120);
            ClientOptions client;
            client.origin = u"http://origin.test"_s;
            client.heartbeatSeconds = 15;
            c.connection->setClientOptions(client);
            ServerOptions server;
            server.bind = ServerOptions::Bind::LocalV4;
            c.connection->setServerOptions(server);
            c.languageCombo->setCurrentIndex(1);
            window.resize(1000, 700);
            expected = window.settings();
            QCOMPARE(expected.chartRules.size(), 4);
        }
        LanguageManager::setEnglish(false);

        WebSocketWidget again;
        again.useSettingsFile(settingsPath());
        WindowControls c(&again);
        QCOMPARE(again.size(), QSize(1000, 700));
        WindowSettings restored = again.settings();
        restored.geometry = expected.geometry;
        QCOMPARE(restored, expected);
        // The template is shown, not applied: its two rules and the others stay.
        QCOMPARE(c.chartEngine->templateCombo()->currentIndex(), 2);
        QCOMPARE(c.chartEngine->ruleListWidget()->count(), 4);
        QCOMPARE(c.chartEngine->currentChartType(), int(ChartEngine::Scatter));
        QCOMPARE(c.chartEngine->chart()->axes(Qt::Vertical).size(), 2); // "第一" on the right
        QVERIFY(!c.autoSendCheck->isChecked());
        QCOMPARE(c.comm->encoding(), u"GBK"_s);
        QCOMPARE(c.connectButton->text(), u"Listen"_s);
        QCOMPARE(again.windowTitle(), u"WebSocket Debug Tool"_s);
        QVERIFY(sysMessages(again).isEmpty());
    }

    void shouldWriteSecretsOnlyWhenAskedTo()
    {
        const QString address = u"ws://bob:hunter2@127.0.0.1:1/ws?room=7&access_token=abc"_s;
        ClientOptions secret;
        secret.headers = u"Authorization: Bearer s3cr3t\nX-Room: 7"_s;
        secret.proxyPassword = u"pa55"_s;
        for (const bool remember : {false, true}) {
            {
                WebSocketWidget window;
                window.useSettingsFile(settingsPath());
                WindowControls c(&window);
                c.urlEdit->setText(address);
                c.connection->setClientOptions(secret);
                c.find<QCheckBox>("rememberSecretsCheck")->setChecked(remember);
            }
            const QByteArray written = readFile(settingsPath());
            for (const char* word : {"hunter2", "abc", "s3cr3t", "pa55"})
                QCOMPARE(written.contains(word), remember);
            WebSocketWidget again;
            again.useSettingsFile(settingsPath());
            QCOMPARE(WindowControls(&again).urlEdit->text(),
                     remember ? address : u"ws://127.0.0.1:1/ws?room=7"_s);
            QVERIFY(again.connection()->clientOptions().headers.contains(u"X-Room: 7"_s));
        }
        RecentAddresses recent;
        recent.setAddresses({u"ws://h/?token=1"_s, u"ws://h/?session=2"_s, u"ws://h/x"_s});
        QCOMPARE(recent.storable(false), QStringList({u"ws://h/"_s, u"ws://h/x"_s}));
    }

    void shouldKeepTheCredentialsOfAWrongAddressOutOfLogExportAndFile_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("remember");
        QTest::newRow("bad escape in password")
            << u"wss://alice:p%zz@host/ws"_s
            << u"用户名或密码无效: 含有不允许的字符或错误的 % 编码"_s << false;
        QTest::newRow("port out of range")
            << u"ws://alice:p%zz@127.0.0.1:99999/ws"_s
            << u"端口 99999 无效，应为 1 到 65535 之间的数字"_s << true;
        QTest::newRow("slash in password")
            << u"ws://alice:pw/9@host/ws"_s << u"端口无效，应为 1 到 65535 之间的数字"_s << true;
    }
    void shouldKeepTheCredentialsOfAWrongAddressOutOfLogExportAndFile()
    {
        QFETCH(QString, address);
        QFETCH(QString, problem);
        QFETCH(bool, remember);
        // The folder is made by the save: only its owner may look inside.
        const QString path =
            m_dir.filePath(u"%1/Sockwise.conf"_s.arg(QLatin1String(QTest::currentDataTag())));
        m_importPath = m_dir.filePath(u"log.txt"_s);
        {
            WebSocketWidget window;
            window.useSettingsFile(path);
            WindowControls c(&window);
            c.find<QCheckBox>("rememberSecretsCheck")->setChecked(remember);
            c.urlEdit->setText(address);
            QVERIFY(c.urlEdit->property("invalid").toBool());
            QCOMPARE(c.urlEdit->toolTip(), problem);
            c.connectButton->click();
            QCOMPARE(sysMessages(window), QStringList{problem});
            for (QPushButton* button : window.findChildren<QPushButton*>()) {
                if (button->text() == u"导出"_s)
                    button->click();
            }
            const QByteArray exported = readFile(m_importPath);
            QVERIFY(exported.contains(problem.toUtf8()) && !exported.contains("alice"));
            c.urlEdit->setText(u"ws://alice:pw@127.0.0.1:9/ws"_s);
            QVERIFY(!c.urlEdit->property("invalid").toBool());
            c.urlEdit->setText(address);
        }
        const QByteArray written = readFile(path);
        QVERIFY(written.contains("address="));
        QVERIFY(!written.contains("alice"));
        const QFile::Permissions file =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QCOMPARE(QFileInfo(path).permissions(), file);
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions(),
                 file | QFile::ExeOwner | QFile::ExeUser);
    }

    void shouldHideInTheLogWhatItLeavesOutOfTheFile()
    {
        const QString address = u"ws://127.0.0.1:1/ws?session=abc1&room=7&Cookie=abc2"_s;
        {
            WebSocketWidget window;
            window.useSettingsFile(settingsPath());
            WindowControls c(&window);
            c.urlEdit->setText(address);
            c.connectButton->click();
            QCOMPARE(sysMessages(window).value(0),
                     u"正在连接 ws://127.0.0.1:1/ws?session=•••&room=7&Cookie=•••..."_s);
        }
        QSettings file(settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value(u"connection/address"_s).toString(), u"ws://127.0.0.1:1/ws?room=7"_s);
    }

    void shouldHealADamagedFileWithTheNextSave()
    {
        writeFile(settingsPath(), "[display]\nfontSize=13\n%%% not a setting\n");
        WebSocketWidget window;
        window.useSettingsFile(settingsPath());
        WindowControls c(&window);
        QVERIFY(sysMessages(window).value(0).contains(u"文件格式"_s));
        QSignalSpy saved(window.settingsStore(), &SettingsStore::saved);
        c.lineSpacingSpin->setValue(4);
        QVERIFY(saved.wait());
        QCOMPARE(saved.takeFirst().first().toBool(), true);
        QCOMPARE(sysMessages(window).size(), 1); // no "设置无法保存"
        QSettings file(settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.status(), QSettings::NoError);
        QCOMPARE(file.value(u"display/fontSize"_s).toInt(), 13);

        // At most one write a second, however often something changes.
        QElapsedTimer sinceSave;
        sinceSave.start();
        c.lineSpacingSpin->setValue(5);
        QVERIFY(saved.wait());
        QVERIFY2(sinceSave.elapsed() >= 1000, qPrintable(QString::number(sinceSave.elapsed())));
    }

    void shouldKeepALargePayloadOutOfTheHistory()
    {
        WebSocketWidget window;
        window.useSettingsFile(settingsPath());
        WindowControls c(&window);
        const std::unique_ptr<QWebSocket> client = listenWithClient(c);
        QVERIFY(client);
        const QString large(SendHistory::maxEntryBytes + 1, u'x');
        for (const QString& text : {u"small"_s, large, large}) {
            c.sendEdit->setPlainText(text);
            c.sendButton->click();
        }
        QCOMPARE(window.settings().sendHistory, QList<SendBoxContent>({{u"small"_s}}));
        QCOMPARE(sysMessages(window).filter(u"64 KiB"_s),
                 QStringList{u"超过 64 KiB 的内容不记入发送历史"_s});
    }

    void shouldFallBackPerValueOnADamagedFileWithOneEntry()
    {
        writeFile(settingsPath(), "[connection]\nmode=server\nport=99999\npath=/ok\n"
                                  "encoding=EBCDIC\n%%% not a setting\n[display]\n"
                                  "fontSize=abc\nlineSpacing=3\ntimestamp=maybe\n[chart]\n"
                                  "type=donut\ntimeWindowSeconds=30\n[window]\ngeometry=junk\n"
                                  "[history]\n1\\text=hello\n1\\hex=false\n1\\frame=text\n"
                                  "2\\text=bad\n2\\frame=pigeon\nsize=2\n");
        {
            WebSocketWidget window;
            window.useSettingsFile(settingsPath());
            const WindowSettings s = window.settings();
            QVERIFY(s.serverMode);
            QCOMPARE(s.path, u"/ok"_s);
            QCOMPARE(s.lineSpacing, 3);
            QCOMPARE(s.timeWindowSeconds, 30);
            QCOMPARE(s.port, 8080);
            QCOMPARE(s.encoding, u"UTF-8"_s);
            QCOMPARE(s.fontSize, 11);
            QVERIFY(s.showTimestamp);
            QCOMPARE(s.chartType, 0);
            QCOMPARE(s.sendHistory, QList<SendBoxContent>({{u"hello"_s, false, false}}));
            const QStringList messages = sysMessages(window);
            QCOMPARE(messages.size(), 1);
            for (const char* key :
                 {"connection/port", "connection/encoding", "display/fontSize", "display/timestamp",
                  "chart/type", "window/geometry", "history/2"})
                QVERIFY2(messages.first().contains(QLatin1String(key)), key);
        }

        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919) % 256);
        writeFile(settingsPath(), garbage);
        WebSocketWidget window;
        window.useSettingsFile(settingsPath());
        WindowSettings s = window.settings();
        s.geometry.clear();
        QCOMPARE(s, WindowSettings());
        QVERIFY(sysMessages(window).size() <= 1);
    }

    void shouldCoalesceABurstOfChangesIntoOneWrite()
    {
        WebSocketWidget window;
        window.useSettingsFile(settingsPath());
        WindowControls c(&window);
        QSignalSpy saved(window.settingsStore(), &SettingsStore::saved);
        for (int size = 8; size <= 16; ++size)
            c.fontSizeSpin->setValue(size);
        c.urlEdit->setText(u"ws://127.0.0.1:9/x"_s);
        QVERIFY(window.settingsStore()->isSavePending());
        QVERIFY(saved.wait());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toBool(), true);
        QSettings file(settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value(u"display/fontSize"_s).toInt(), 16);
        QVERIFY(!window.settingsStore()->isSavePending());
    }

    void shouldRecallHandSentPayloadsLikeAShell()
    {
        WebSocketWidget window;
        window.useSettingsFile(settingsPath());
        WindowControls c(&window);
        const std::unique_ptr<QWebSocket> client = listenWithClient(c);
        QVERIFY(client);
        QSignalSpy texts(client.get(), &QWebSocket::textMessageReceived);
        const auto send = [&c](const QString& text, bool hex) {
            c.sendEdit->setPlainText(text);
            c.hexSendCheck->setChecked(hex);
            c.sendButton->click();
        };
        send(u"one"_s, false);
        send(u"two"_s, false);
        send(u"two"_s, false);
        send(u"41 42"_s, true);
        c.hexSendCheck->setChecked(false);
        c.sendEdit->setPlainText(u"tick"_s);
        c.intervalSpin->setValue(10);
        c.autoSendCheck->setChecked(true);
        QTRY_VERIFY(texts.count() >= 7);
        c.autoSendCheck->setChecked(false);

        const SendBoxContent draft{u"tick"_s, false, false};
        const QList<SendBoxContent> sent{{u"41 42"_s, true, false}, {u"two"_s}, {u"one"_s}};
        QCOMPARE(window.settings().sendHistory, sent);
        const auto box = [&c] {
            return SendBoxContent{c.sendEdit->toPlainText(), c.hexSendCheck->isChecked(),
                                  c.binaryRadio->isChecked()};
        };
        const QList<SendBoxContent> walk{sent[0], sent[1], sent[2], sent[2],
                                         sent[1], sent[0], draft,   draft};
        for (int step = 0; step < walk.size(); ++step) {
            QTest::keyClick(c.sendEdit, step < 4 ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier);
            QCOMPARE(box(), walk.at(step));
        }

        SendHistory history;
        for (int i = 0; i < 105; ++i)
            history.record({QString::number(i)});
        QCOMPARE(history.entries().size(), SendHistory::capacity);
        QCOMPARE(history.entries().first().text, u"104"_s);
        QCOMPARE(history.entries().last().text, u"5"_s);
    }

    void shouldOfferTheAddressesThatConnectedMostRecentFirst()
    {
        QWebSocketServer server(u"peer"_s, QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString base = u"ws://127.0.0.1:%1/"_s.arg(server.serverPort());
        {
            WebSocketWidget window;
            window.useSettingsFile(settingsPath());
            WindowControls c(&window);
            c.urlEdit->setText(u"ws://127.0.0.1:1/refused"_s);
            c.connectButton->click();
            QTRY_COMPARE(c.connection->state(), ConnectionManager::Idle);
            for (const QString& path : {u"a"_s, u"b"_s, u"a"_s, u"c"_s}) {
                c.urlEdit->setText(base + path);
                c.connectButton->click();
                QTRY_VERIFY(c.isConnected());
                c.connectButton->click();
            }
        }
        WebSocketWidget window;
        window.useSettingsFile(settingsPath());
        WindowControls c(&window);
        QCompleter* completer = c.urlEdit->completer();
        const QStringList expected{base + u"c"_s, base + u"a"_s, base + u"b"_s};
        QCOMPARE(window.settings().recentAddresses, expected);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        c.urlEdit->setFocus();
        QTest::keyClick(c.urlEdit, Qt::Key_Down);
        QTRY_VERIFY(completer->popup()->isVisible());
        QCOMPARE(completer->completionCount(), 3);
        QCOMPARE(completer->currentCompletion(), expected.first());
    }

    void shouldSaveSendReorderDeleteAndCarryQuickSendMessages()
    {
        const QString exported = m_dir.filePath(u"quick.json"_s);
        QList<SavedMessage> kept;
        {
            WebSocketWidget window;
            window.useSettingsFile(settingsPath());
            WindowControls c(&window);
            auto* panel = c.find<QuickSendPanel>("quickSendPanel");
            auto* list = c.find<QListWidget>("quickSendList");
            const auto click = [&c](const char* name) {
                c.find<QPushButton>(name)->click();
            };
            const std::unique_ptr<QWebSocket> client = listenWithClient(c);
            QVERIFY(client);
            QSignalSpy binary(client.get(), &QWebSocket::binaryMessageReceived);

            // Empty, the panel says how to fill it.
            QVERIFY(!c.find<QLabel>("quickSendEmptyHint")->isHidden());
            QVERIFY(list->isHidden());
            c.sendEdit->setPlainText(u"ping\nsecond line"_s);
            c.binaryRadio->setChecked(true);
            click("quickSendSave");
            QVERIFY(c.find<QLabel>("quickSendEmptyHint")->isHidden());
            QCOMPARE(list->item(0)->text(), u"ping"_s);
            QTest::keyClicks(c.find<QLineEdit>("quickSendName"), u"beat"_s);
            QCOMPARE(list->item(0)->text(), u"beat"_s);
            c.sendEdit->setPlainText(u"7B 7D"_s);
            c.hexSendCheck->setChecked(true);
            c.textRadio->setChecked(true);
            click("quickSendSave");
            QCOMPARE(panel->shownForm(0), u"二进制帧"_s);
            QCOMPARE(panel->shownForm(1), u"Hex · 文本帧"_s);

            // Opened beside the log, not over it: the reply is seen.
            c.sendEdit->clear();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            click("quickSendToggle");
            QVERIFY(panel->isVisible());
            QVERIFY(c.logView->isVisible());
            // Qt 6.4's test double-click needs a click before it to count as one.
            const QPoint first = list->visualItemRect(list->item(0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
            QVERIFY(binary.wait());
            QCOMPARE(binary.first().first().toByteArray(), QByteArray("ping\nsecond line"));
            QVERIFY(c.logView->isVisible());
            QCOMPARE(c.comm->entries().last().direction(), LogEntry::TX);
            c.find<QCheckBox>("quickSendHex")->setChecked(true);
            QCOMPARE(panel->shownForm(0), u"Hex · 二进制帧"_s); // follows the edit
            c.find<QCheckBox>("quickSendHex")->setChecked(false);

            list->setCurrentRow(1);
            click("quickSendUp");
            QCOMPARE(panel->messages().first().content, (SendBoxContent{u"7B 7D"_s, true}));
            m_importPath = exported;
            click("quickSendExport");
            list->setCurrentRow(0);
            click("quickSendDelete");
            QCOMPARE(panel->messages().size(), 1);
            click("quickSendImport");
            QCOMPARE(panel->messages().size(), 3);
            QVERIFY(m_warnings.isEmpty());
            kept = panel->messages();
        }
        WebSocketWidget again;
        again.useSettingsFile(settingsPath());
        QCOMPARE(again.settings().savedMessages, kept);
    }

    void shouldRefuseAMalformedImportAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << QByteArray("{\"format\": ") << u"不是有效的 JSON"_s;
        QTest::newRow("other json") << QByteArray("[1, 2]") << u"不是快捷发送文件"_s;
        QTest::newRow("wrong type")
            << QByteArray("{\"format\":\"sockwise-quick-send\",\"messages\":[{\"name\":\"a\","
                          "\"content\":\"x\",\"hex\":\"yes\",\"frame\":\"text\"}]}")
            << u"第 1 条消息"_s;
    }

    void shouldRefuseAMalformedImportAndChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        m_importPath = m_dir.filePath(u"bad.json"_s);
        writeFile(m_importPath, content);
        WebSocketWidget window;
        WindowControls c(&window);
        auto* panel = c.find<QuickSendPanel>("quickSendPanel");
        panel->setMessages({{u"keep"_s, {u"x"_s}}});
        QSignalSpy changed(panel, &QuickSendPanel::changed);
        panel->importMessages();
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY2(m_warnings.first().contains(reason), qPrintable(m_warnings.first()));
        QCOMPARE(panel->messages(), QList<SavedMessage>({{u"keep"_s, {u"x"_s}}}));
        QCOMPARE(changed.count(), 0);
    }

    void shouldImportOnlyRegularFilesAndNeverBlock()
    {
        // /dev/zero has a size of 0 and no end; opening a FIFO waited for a writer.
        const QString fifo = m_dir.filePath(u"pipe.json"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        WebSocketWidget window;
        auto* panel = WindowControls(&window).find<QuickSendPanel>("quickSendPanel");
        for (const QString& path : {u"/dev/zero"_s, fifo}) {
            m_importPath = path;
            panel->importMessages();
            QCOMPARE(m_warnings.last(), u"不是普通文件，未导入任何内容: "_s + path);
        }
        QCOMPARE(m_warnings.size(), 2);
        QVERIFY(panel->messages().isEmpty());
    }

    void shouldSayTheLimitOnImportAndBringEveryMessageBackAtTheNextStart()
    {
        const int limit = SavedMessages::maxCount;
        const auto fileOf = [](int count) -> QByteArray {
            const QByteArray one = R"({"name":"m","content":"x","hex":false,"frame":"text"})";
            return R"({"format":"sockwise-quick-send","messages":[)" +
                   QByteArray(one + ',').repeated(count).chopped(1) + "]}";
        };
        m_importPath = m_dir.filePath(u"many.json"_s);
        {
            WebSocketWidget window;
            window.useSettingsFile(settingsPath());
            auto* panel = WindowControls(&window).find<QuickSendPanel>("quickSendPanel");
            panel->setMessages({{u"own"_s, {u"y"_s}}});
            // One past the limit was taken, and lost at the next start.
            writeFile(m_importPath, fileOf(limit));
            panel->importMessages();
            QCOMPARE(m_warnings, QStringList{u"快捷发送最多 %1 条：已有 1 条，文件中有 %1 条，"
                                             "未导入任何内容。"_s.arg(limit)});
            writeFile(m_importPath, fileOf(limit - 1));
            panel->importMessages();
            QCOMPARE(panel->messages().size(), limit);
        }
        WebSocketWidget again;
        again.useSettingsFile(settingsPath());
        QCOMPARE(again.settings().savedMessages.size(), limit);
    }
};

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
