#pragma once
// Labels: components with a title and an icon.

#include <string>

#include "platform/ui/component.h"

namespace UI {

/// A component with a title and an icon. When it has a child named "title", the title is that
/// child's text; when it has a child named "icon", the icon is that child's icon (normally a
/// loader's address). Package items of kind "label" become labels.
class Label : public Component {
public:
    /// The title (the "title" child's text when there is one).
    virtual std::string title() const;
    /// Sets the title (and the "title" child's text).
    virtual void SetTitle(const std::string& title);
    std::string text() const override { return title(); }
    void SetText(const std::string& text) override { SetTitle(text); }
    /// The icon address as last set.
    std::string icon() const override { return _icon; }
    /// Sets the icon address (and the "icon" child's icon).
    void SetIcon(const std::string& icon) override;

    /// The "title" child, or empty.
    Ref<Object> GetTextField() const { return GetChild("title"); }
    /// The "icon" child, or empty.
    Ref<Object> GetIconObject() const { return GetChild("icon"); }

    void ConstructExtension(const PackageItem& item) override;
    void SetupAfterAdd(const ElementData& element) override;

private:
    std::string _title;
    std::string _icon;
};

}  // namespace UI
