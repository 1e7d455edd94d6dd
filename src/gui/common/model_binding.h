// ModelBinding: a widget's side of a model's observer. The observer runs inside the model's
// lock on whichever thread made the change; the binding hands what it copied to the widget's
// thread through GuiPost, and when the widget goes it detaches the post (queued work is
// dropped unrun) and removes the observers it set.
//
// A widget holds one as a member declared after the shared core whose models it binds, so
// the models are still there when the binding goes. Endless workers post through post().
#pragma once

#include <QObject>
#include <functional>
#include <utility>
#include <vector>

#include "gui/common/gui_post.h"

namespace smsdesk::gui {

class ModelBinding {
 public:
  explicit ModelBinding(QObject* target) : post_(target) {}
  ~ModelBinding() {
    post_.detach();
    for (const auto& unbind : unbinds_) unbind();
  }
  ModelBinding(const ModelBinding&) = delete;
  ModelBinding& operator=(const ModelBinding&) = delete;

  const GuiPost& post() const { return post_; }

  // `apply(state, fields, extra...)` on the widget's thread with a copy of the state after
  // every change.
  template <typename Model, typename Apply>
  void mirror(Model& model, Apply apply) {
    observe(model, [apply = std::move(apply)](const GuiPost& post, const auto& state,
                                              unsigned fields, const auto&... extra) {
      post([apply, state, fields, extra...] { apply(state, fields, extra...); });
    });
  }

  // `copy(post, observed...)` inside the model's lock: it posts only the copies it needs
  // (a large list only when it changed). It must not touch the widget there.
  template <typename Model, typename Copy>
  void observe(Model& model, Copy copy) {
    model.setObserver([post = post_, copy = std::move(copy)](const auto&... observed) {
      copy(post, observed...);
    });
    unbinds_.push_back([&model] { model.setObserver({}); });
  }

 private:
  GuiPost post_;
  std::vector<std::function<void()>> unbinds_;
};

}  // namespace smsdesk::gui
