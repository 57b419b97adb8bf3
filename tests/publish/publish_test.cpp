#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "disk_io.h"
#include "mqtt_messages.h"
#include "mqtt_sender.h"
#include "plain_record_fields.h"
#include "publish_settings.h"
#include "row_publisher.h"
#include "test_broker.h"

namespace {

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));  // where backlogs are kept
    fields.setChannelSelected(1, true);
    fields.setChannelSelected(2, true);
    fields.setUnitLabel(1, QStringLiteral("°C"));
    fields.setUnitLabel(2, QStringLiteral("mV"));
  }

  void publishTo(int port, const QString& user = {}, const QString& password = {},
                 const QString& tlsCa = {}) {
    MqttSender::Connection connection;
    connection.address.host =
        tlsCa.isEmpty() ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
    connection.address.tls = !tlsCa.isEmpty();
    connection.caFile = tlsCa;
    connection.address.port = port;
    connection.address.userName = user;
    if (!user.isEmpty()) connection.password = password;
    connection.prefix = QStringLiteral("velan/t");
    connection.dueWithinMs = dueWithinMs;
    publisher = std::make_unique<RowPublisher>(
        connection, *store, fields,
        RowPublisher::Run{[] { return start(); }, [] { return 1; }, [] { return 250; },
                          [this] { return startNote; }},
        [this](const QString& line) { told << line; }, homeAssistant);
    publisher->beginRun();
  }

  static QDateTime start() { return QDateTime(QDate(2026, 12, 9), QTime(8, 40, 0), Qt::UTC); }

  void storeRows(int first, int last) {
    for (int r = first; r <= last; ++r) {
      store->time[r] = r * 0.25 + 1e-9 * r;  // exact, not as the file's one decimal shows it
      store->value[1][r] = r * 1.234567;
      store->value[2][r] = r % 5 == 0 ? kMissingValue : -r;
      store->rowCount = r;
      publisher->rowStored();
    }
  }

  bool toldSoon(const QString& words) {
    for (int waited = 0; waited < 5000; waited += 10) {
      QCoreApplication::processEvents();
      if (told.join('\n').contains(words)) return true;
      QThread::msleep(10);
    }
    return false;
  }

  QTemporaryDir home;
  int64_t dueWithinMs = 300;  ///< short, so that an outage's rows come late soon
  const QString startNote = QStringLiteral("2026-12-09 08:40:00  (recorded from COM 3)");
  std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>();
  PlainRecordFields fields;
  QStringList told;
  std::unique_ptr<RowPublisher> publisher;
  bool homeAssistant = false;
};

QJsonObject json(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

std::vector<QJsonObject> rowsOf(const std::vector<TestSubscriber::Heard>& heard) {
  std::vector<QJsonObject> rows;
  for (const auto& message : heard) {
    if (message.topic == QLatin1String("velan/t/rows")) rows.push_back(json(message.payload));
  }
  return rows;
}

QJsonObject lastStatus(const std::vector<TestSubscriber::Heard>& heard) {
  QJsonObject status;
  for (const auto& message : heard) {
    if (message.topic == QLatin1String("velan/t/status")) status = json(message.payload);
  }
  return status;
}

/// A disk that refuses every write while it is full.
class FullDisk : public DiskIo {
 public:
  ssize_t writeSome(int fd, const void* data, size_t size) override {
    if (!full) return DiskIo::writeSome(fd, data, size);
    errno = ENOSPC;
    return -1;
  }
  std::atomic<bool> full = false;
};

bool heardSeq(const std::vector<TestSubscriber::Heard>& heard, int seq) {
  for (const QJsonObject& row : rowsOf(heard)) {
    if (row.value("seq").toInt() == seq) return true;
  }
  return false;
}

TEST_F(PublishTest, EveryRowArrivesInOrderWithItsValuesAndTheOutagesRowsComeLate) {
  TestBroker broker;
  ASSERT_TRUE(broker.running());
  LinkCutter link(broker.port());
  TestSubscriber subscriber(broker.port(), QStringLiteral("#"));
  homeAssistant = true;
  publishTo(link.port());
  ASSERT_TRUE(toldSoon("publishing to 127.0.0.1")) << told.join('\n').toStdString();
  storeRows(1, 20);
  ASSERT_TRUE(subscriber.waitFor([](const auto& heard) { return heardSeq(heard, 20); }));
  link.cut();
  ASSERT_TRUE(toldSoon("lost"));
  storeRows(21, 40);
  const QString note = QStringLiteral("a \"quoted\" back\\slash,\nnew line, µ°");
  publisher->noteAdded(40, note, note);
  QThread::msleep(400);  // the outage's rows are due by now
  link.mend();
  ASSERT_TRUE(subscriber.waitFor([](const auto& heard) { return heardSeq(heard, 40); }));
  EXPECT_TRUE(toldSoon("back")) << told.join('\n').toStdString();
  EXPECT_FALSE(told.join('\n').contains("refused the backlog")) << "every row was kept";
  EXPECT_EQ(publisher->finish(5000), 0);
  EXPECT_TRUE(subscriber.waitFor([](const auto& heard) {
    return std::any_of(heard.begin(), heard.end(), [](const auto& message) {
      return message.payload.contains("\"state\":\"stopped\"");
    });
  })) << "stopped, after the rows";

  const auto heard = subscriber.heard();
  std::map<int, QJsonObject> firstOf;
  int lastNew = 0;
  for (const QJsonObject& row : rowsOf(heard)) {
    const int seq = row.value("seq").toInt();
    if (firstOf.count(seq)) {
      EXPECT_EQ(row, firstOf[seq]) << "a duplicate is identical, seq " << seq;
      continue;
    }
    EXPECT_EQ(seq, lastNew + 1) << "new rows in seq order";
    lastNew = seq;
    firstOf[seq] = row;
    const int r = seq;
    EXPECT_EQ(row.value("row").toInt(), r);
    EXPECT_EQ(row.value("t").toDouble(), store->time[r]);
    EXPECT_EQ(row.value("ch1").toDouble(), fileRounded(store->value[1][r], 2));
    EXPECT_EQ(row.value("ch2").isNull(), r % 5 == 0) << r;
    EXPECT_EQ(row.value("late").toBool(), r > 20) << r;
    EXPECT_EQ(row.value("time").toString(),
              isoTime(start().addMSecs(static_cast<qint64>(std::llround(store->time[r] * 1000)))));
  }
  EXPECT_EQ(lastNew, 40);
  int liveValues = 0;
  bool willHeard = false;
  QJsonObject lastStatus;
  std::map<int, QString> notes;
  for (const auto& message : heard) {
    if (message.topic == QLatin1String("velan/t/ch1")) ++liveValues;
    if (message.topic == QLatin1String("velan/t/notes")) {
      notes[json(message.payload).value("seq").toInt()] = json(message.payload)["text"].toString();
    }
    if (message.topic == QLatin1String("velan/t/status")) {
      lastStatus = json(message.payload);
      willHeard = willHeard || lastStatus.value("state") == QLatin1String("offline");
    }
  }
  EXPECT_EQ(liveValues, 20) << "late rows' values are never sent as live";
  EXPECT_EQ(notes, (std::map<int, QString>{{1, startNote}, {40, note}}));
  EXPECT_TRUE(willHeard) << "the broker's last will when the link broke";
  EXPECT_EQ(lastStatus.value("state").toString(), QStringLiteral("stopped"));
  EXPECT_EQ(lastStatus.value("interval").toDouble(), 0.25);
  EXPECT_EQ(lastStatus.value("units").toObject().value("ch1").toString(), QStringLiteral("°C"));
  const auto discovery = std::find_if(heard.begin(), heard.end(), [](const auto& message) {
    return message.topic == QLatin1String("homeassistant/sensor/velan_t_ch1/config");
  });
  ASSERT_NE(discovery, heard.end());
  EXPECT_EQ(json(discovery->payload).value("unit_of_measurement").toString(), QStringLiteral("°C"));
  EXPECT_EQ(json(discovery->payload).value("state_topic").toString(),
            QStringLiteral("velan/t/ch1"));
  EXPECT_EQ(discoveryMessage(QStringLiteral("Labor Süd/Ofen-1"), 2, "mV").topic,
            QStringLiteral("homeassistant/sensor/Labor_S_d_Ofen-1_ch2/config"));
}

TEST_F(PublishTest, RowsACrashAFullDiskOrAStopKeptFromTheBrokerArePublishedOnceUnderTheirRun) {
  TestBroker broker;
  ASSERT_TRUE(broker.running());
  LinkCutter link(broker.port());
  TestSubscriber subscriber(broker.port(), QStringLiteral("velan/t/#"));
  link.cut();
  dueWithinMs = 5000;  // this run's own rows go on time, even on a busy machine
  publishTo(link.port());
  storeRows(1, 10);
  publisher.reset();  // ended without a stop, as by a crash: the rows stay on disk
  FullDisk disk;
  const ScopedDiskIo onDisk(disk);
  publishTo(link.port());
  EXPECT_TRUE(toldSoon("10 rows of an earlier run")) << told.join('\n').toStdString();
  disk.full = true;
  storeRows(1, 3);
  EXPECT_TRUE(toldSoon("the disk refused the backlog"));
  EXPECT_TRUE(publisher->statusText().contains("3 rows in memory"));
  disk.full = false;
  storeRows(4, 6);
  link.mend();
  EXPECT_EQ(publisher->finish(5000), 0) << "a stop tries the broker at once";
  ASSERT_TRUE(subscriber.waitFor([](const auto& heard) {  // "stopped" comes after the rows
    return lastStatus(heard)["state"] == QLatin1String("stopped");
  }));
  std::map<QString, std::vector<int>> seqsOfRun;
  for (const QJsonObject& row : rowsOf(subscriber.heard())) {
    seqsOfRun[row["run"].toString()].push_back(row["seq"].toInt());
    EXPECT_EQ(row["late"].toBool(), seqsOfRun.size() == 1) << "the crashed run's rows come late";
  }
  ASSERT_EQ(seqsOfRun.size(), 2u);
  for (const auto& [run, seqs] : seqsOfRun) {
    EXPECT_EQ(seqs.size(), seqs.back() == 10 ? 10u : 6u) << "each row once: " << run.toStdString();
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
  }
  EXPECT_TRUE(seqsOfRun.count(lastStatus(subscriber.heard())["run"].toString()));

  // A stop whose rows the broker does not confirm: "offline", never "recording" left behind.
  told.clear();
  publishTo(link.port());
  ASSERT_TRUE(toldSoon("publishing to"));
  link.muteBroker();
  storeRows(1, 3);
  EXPECT_EQ(publisher->finish(500), 3);
  EXPECT_TRUE(subscriber.waitFor(
      [](const auto& heard) { return lastStatus(heard)["state"] == QLatin1String("offline"); }));
  publisher.reset();
  publishTo(broker.port());
  EXPECT_TRUE(toldSoon("3 rows of an earlier run")) << told.join('\n').toStdString();
}

TEST_F(PublishTest, ABrokerThatRefusesOrNeverAnswersCostsTheRecordingNothing) {
  TestBroker broker(QStringLiteral("lab"), QStringLiteral("secret"));
  ASSERT_TRUE(broker.running());
  publishTo(broker.port(), QStringLiteral("lab"), QStringLiteral("wrong"));
  storeRows(1, 5);
  EXPECT_TRUE(
      toldSoon("not reached (the broker refused the connection: Connection Refused: "
               "not authorised.)"))
      << told.join('\n').toStdString();
  EXPECT_FALSE(told.join('\n').contains("no password")) << "it had one";
  EXPECT_EQ(publisher->finish(0), 5) << "counted as not sent";

  // A broker that takes the connection and never says a word.
  const SilentBroker silent;
  told.clear();
  publishTo(silent.port());
  storeRows(6, 2000);
  EXPECT_EQ(publisher->rowsWaiting(), 1995);
  EXPECT_EQ(publisher->finish(0), 1995);
}

TEST_F(PublishTest, ABrokersCertificateIsVerifiedNeverPassedOver) {
  TestBroker broker({}, {}, true);
  ASSERT_TRUE(broker.running());
  publishTo(broker.port(), {}, {}, broker.otherCa());
  EXPECT_TRUE(toldSoon("certificate verify failed")) << told.join('\n').toStdString();
  told.clear();
  publishTo(broker.port(), {}, {}, broker.tlsCa());
  EXPECT_TRUE(toldSoon("publishing to localhost")) << told.join('\n').toStdString();
}

TEST(PublishSettingsTest, ReconnectionsBackOffToHalfAMinuteAndStartAgainAfterAConnection) {
  std::vector<long> waits;
  std::chrono::milliseconds wait{1000};
  for (int attempt = 0; attempt < 8; ++attempt) {
    wait = nextRetryDelay(wait, attempt == 6);  // the 7th attempt had connected
    waits.push_back(static_cast<long>(wait.count()));
  }
  EXPECT_EQ(waits, std::vector<long>({2000, 4000, 8000, 16000, 30000, 30000, 1000, 2000}));
}

TEST(PublishSettingsTest, BadBrokersTopicsAndLoosePasswordFilesAreRefusedWithTheirReason) {
  const struct {
    const char* url;
    const char* problem;  // empty: taken
  } urls[] = {
      {"mqtt://lab@broker.lab:1884", ""},
      {"mqtts://broker.lab", ""},
      {"http://broker.lab", "is not a broker URL"},
      {"mqtt://", "is not a broker URL"},
      {"mqtt://broker.lab:70000", "out of range"},
      {"mqtt://lab:s3cret@broker.lab", "never goes into the broker URL"},
      {"mqtt://lab:s3cret@broker lab", "is not a broker URL"},
      {"mqtt://lab:s3c/ret@broker.lab:70000", "out of range"},
  };
  for (const auto& c : urls) {
    const auto parsed = parseBrokerUrl(QString::fromUtf8(c.url));
    const QString problem = parsed.index() == 1 ? std::get<1>(parsed) : QString();
    EXPECT_EQ(problem.isEmpty(), !*c.problem) << c.url << ": " << problem.toStdString();
    EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << c.url;
    EXPECT_FALSE(problem.contains(QLatin1String("s3c"))) << "a password in the log: " << c.url;
  }
  const auto tls = std::get<BrokerAddress>(parseBrokerUrl(QStringLiteral("mqtts://broker.lab")));
  EXPECT_EQ(tls.port, 8883);
  const auto plain =
      std::get<BrokerAddress>(parseBrokerUrl(QStringLiteral("mqtt://lab@broker.lab")));
  EXPECT_EQ(plain.port, 1883);
  EXPECT_EQ(plain.userName, QStringLiteral("lab"));

  for (const char* topic : {"velan/+", "velan/#", "velan//a", "/velan", "velan/", "a\tb"}) {
    EXPECT_FALSE(topicPrefix(QString::fromUtf8(topic)).ok()) << topic;
  }
  EXPECT_EQ(topicPrefix(QStringLiteral("lab/room 2")).text, QStringLiteral("lab/room 2"));
  EXPECT_TRUE(topicPrefix({}).text.startsWith(QStringLiteral("velan/")));

  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("password"));
  ASSERT_TRUE(writePasswordFile(file, QStringLiteral("s3cret")).isEmpty());
  EXPECT_EQ(QFile::permissions(file),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_EQ(readPasswordFile(file).text, QStringLiteral("s3cret"));
  QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOther);
  EXPECT_TRUE(readPasswordFile(file).problem.contains(QLatin1String("may be read by others")));
  const struct {
    const char* broker;
    QString passwordFile;
    QString caFile;
    const char* problem;
  } setUps[] = {
      {"mqtt://lab@localhost", file, {}, "may be read by others"},
      {"mqtt://localhost", file, {}, "needs a user name"},
      {"mqtts://localhost", {}, folder.filePath("none.pem"), "none.pem cannot be read"},
  };
  for (const auto& setUp : setUps) {
    PublishSettings settings;
    settings.broker = QString::fromUtf8(setUp.broker);
    settings.passwordFile = setUp.passwordFile;
    settings.caFile = setUp.caFile;
    const auto refused = RowPublisher::connectionFor(settings);
    ASSERT_EQ(refused.index(), 1u) << setUp.problem;
    EXPECT_TRUE(std::get<RowPublisher::Problem>(refused).refusesStart) << setUp.problem;
    EXPECT_TRUE(std::get<RowPublisher::Problem>(refused).message.contains(setUp.problem))
        << std::get<RowPublisher::Problem>(refused).message.toStdString();
  }
}

}  // namespace
