// The organiser's console program run in the test process: its output and error streams kept
// for the test, a temporary folder for the files, and a digest of a file to show it was not
// written.
#pragma once

#include "output/QUVCommand.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

namespace kova::app::test {

class ConsoleFixture : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& arguments) {
        out_.str({});
        err_.str({});
        return RunKovaMeldungen(arguments, out_, err_);
    }
    [[nodiscard]] std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static QByteArray Hash(const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
    }

    QTemporaryDir folder_;
    std::ostringstream out_;
    std::ostringstream err_;
};

} // namespace kova::app::test
