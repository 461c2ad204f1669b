/*
 * Carries out keyring reads, writes and removals as coroutines over QtKeychain jobs. Each call
 * makes a job of its own kind and passes it to one shared routine, which starts it beside a timer
 * and awaits a future that the first of the two completes. The job's error becomes the answer's
 * status, with a missing entry kept apart from a keyring that failed.
 */
#include "platform/keyring_store.h"

#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <memory>

namespace tzm {
namespace {

KeyringAnswer answerOf(QKeychain::Job* job) {
  KeyringAnswer a;
  switch (job->error()) {
    case QKeychain::NoError:
      a.status = KeyringAnswer::Status::done;
      // Only a read job carries a secret; for a write or a removal the cast gives null and the
      // secret stays empty.
      if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
        a.secret = read->binaryData();
      break;
    case QKeychain::EntryNotFound:
      a.status = KeyringAnswer::Status::notFound;
      break;
    default:
      a.status = KeyringAnswer::Status::unavailable;
      a.error = job->errorString();
      break;
  }
  return a;
}

// The job's answer or, after the time limit, unavailable. The job and the timer only touch a
// shared promise, never the awaiting coroutine, so a late answer is harmless.
QCoro::Task<KeyringAnswer> run(QKeychain::Job* job, QString entry,
                               std::chrono::milliseconds timeout) {
  struct Outcome {
    QPromise<KeyringAnswer> promise;
    bool settled = false;
    void settle(KeyringAnswer a) {
      // The job's answer and the time limit can both arrive; the first one fills the promise and
      // the other is dropped.
      if (settled) return;
      settled = true;
      promise.addResult(std::move(a));
      promise.finish();
    }
  };
  auto outcome = std::make_shared<Outcome>();
  QFuture<KeyringAnswer> future = outcome->promise.future();
  outcome->promise.start();

  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never the plain-text settings file
  job->setKey(entry);
  QObject::connect(job, &QKeychain::Job::finished, job,
                   [outcome](QKeychain::Job* j) { outcome->settle(answerOf(j)); });
  // With the job as its context, the timer is dropped when the finished job deletes itself.
  QTimer::singleShot(timeout, job, [outcome, timeout] {
    // The status keeps its default, unavailable, so only the error text is set.
    KeyringAnswer a;
    a.error = QStringLiteral("the keyring gave no answer within %1 ms").arg(timeout.count());
    outcome->settle(std::move(a));
  });
  job->start();
  co_return co_await future;
}

}  // namespace

KeyringStore::KeyringStore(QString service, std::chrono::milliseconds timeout)
    : _service(std::move(service)), _timeout(timeout) {}

QCoro::Task<KeyringAnswer> KeyringStore::read(QString entry) const {
  co_return co_await run(new QKeychain::ReadPasswordJob(_service, QCoreApplication::instance()),
                         std::move(entry), _timeout);
}

QCoro::Task<KeyringAnswer> KeyringStore::write(QString entry, QByteArray secret) const {
  auto* job = new QKeychain::WritePasswordJob(_service, QCoreApplication::instance());
  // Must be set before run, which starts the job.
  job->setBinaryData(secret);
  co_return co_await run(job, std::move(entry), _timeout);
}

QCoro::Task<KeyringAnswer> KeyringStore::remove(QString entry) const {
  co_return co_await run(new QKeychain::DeletePasswordJob(_service, QCoreApplication::instance()),
                         std::move(entry), _timeout);
}

}  // namespace tzm
