#include "Platform/Async/SerialExecutor.h"

namespace Async {

SerialExecutor::SerialExecutor(const QString& name)
    : m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    // Keep the one worker alive: actors like the capture service keep per-thread resources (an X connection).
    m_pool->setExpiryTimeout(-1);
    m_pool->setObjectName(name);
}

SerialExecutor::~SerialExecutor()
{
    m_pool->waitForDone();
}

void SerialExecutor::drain()
{
    m_pool->waitForDone();
}

} // namespace Async
