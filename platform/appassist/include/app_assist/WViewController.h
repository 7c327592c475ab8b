// Base of every view controller: owns one Evas object tree built by onCreateView.
#pragma once

#include <Elementary.h>

namespace app_assist {

// Life of a view controller:
//   create(parent, param): onCreate(param) -> onCreateView(parent, param) -> onCreated()
//   destroy():             onDestroy() while the view's objects still exist, then the view's
//                          object is deleted, then the controller itself (delete this).
// A controller must be made with new. When its view object is deleted from outside (for example
// with its parent), the controller runs onDestroy and deletes itself the same way.
// The hooks below keep this order of virtual slots: getClassName, create, destroy, onCreate,
// onCreateView, onCreated, onDestroy, destructor.
class WViewController {
public:
    WViewController();

    virtual const char* getClassName() const;
    // Builds the view; false (and nothing built) when onCreate refuses or onCreateView yields null.
    virtual bool create(Evas_Object* parent, void* viewParam);
    // Tears the view down and deletes this controller. Safe to call once; the pointer is dead
    // after.
    virtual void destroy();

    // Hooks. onCreate returns false to refuse creation (the default accepts).
    virtual bool onCreate(void* param);
    virtual Evas_Object* onCreateView(Evas_Object* parent, void* viewParam) = 0;
    virtual void onCreated();
    virtual void onDestroy();

    virtual ~WViewController();

    // The object returned by onCreateView (null before create and after destroy).
    Evas_Object* getEvasObj() const;
    // An optional name (a copy is kept).
    void setName(const char* name);
    const char* getName() const;
    bool isCreated() const;

    WViewController(const WViewController&) = delete;
    WViewController& operator=(const WViewController&) = delete;

private:
    static void _onEvasObjDel(void* data, Evas* e, Evas_Object* obj, void* info);
    Evas_Object* _evasObj = nullptr;
    char* _name = nullptr;
    bool _destroying = false;
};

}  // namespace app_assist
