// "短信记录（最近100条记录）": a channel's SMS records, one line each, in the platform's order.
// Selecting a line copies it.
#pragma once

#include <QWidget>

#include "core/channels/channel_model.h"
#include "gui/common/command.h"

class QListWidget;

namespace smsdesk::gui {

class SmsRecordsWindow : public QWidget {
  Q_OBJECT
 public:
  SmsRecordsWindow(const channels::ChannelContext& context, QWidget* parent = nullptr);

  // True once the records have come (or failed to).
  bool loaded() const { return loaded_; }

 private:
  void fillLines(const std::vector<std::string>& lines);

  QListWidget* list_ = nullptr;
  bool loaded_ = false;
  TaskStopper stopper_;
};

}  // namespace smsdesk::gui
