#pragma once

#include <QByteArray>
#include <QString>

namespace ks::inline file_share {

// The page a phone gets from the share's link: browse, search, sort, download and upload in
// the phone's own browser. The share's token is written into it so that its requests carry it.
namespace SharePage {
QByteArray html(const QString& token);
} // namespace SharePage

} // namespace ks::inline file_share
