#pragma once

#include <QFile>
#include <QString>

namespace ks::bench {

// Turns a `perf record --control=fifo:<ctl>,<ack> --delay=-1` on and off around what is
// measured, when KS_BENCH_PERF_CTL and KS_BENCH_PERF_ACK name those fifos: the profile then holds
// the measured step alone, not the set-up around it.
inline void perfControl(const char* command) {
    static const QString ctl = qEnvironmentVariable("KS_BENCH_PERF_CTL");
    static const QString ack = qEnvironmentVariable("KS_BENCH_PERF_ACK");
    if (ctl.isEmpty() || ack.isEmpty())
        return;
    QFile out(ctl);
    QFile in(ack);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !in.open(QIODevice::ReadOnly))
        return;
    out.write(command);
    out.write("\n");
    in.readLine();
}

} // namespace ks::bench
