#include <gtest/gtest.h>

#include <memory>

#include "vornsupt/VornObjectFactory.h"

using namespace VornSupport;

namespace outer {
namespace inner {

template <class T>
class Widget : public VornObjectBase {};

}  // namespace inner
}  // namespace outer

namespace {

class Gadget : public VornObjectBase {};

template <class T>
class Registration : public VornObjectFactoryRegistration {
public:
    VornObjectBase* construct() override {
        T* p = new T();
        p->addRef();
        return p;
    }
};

struct Release {
    void operator()(VornObjectBase* p) const { p->release(); }
};
using Counted = std::unique_ptr<VornObjectBase, Release>;

TEST(VornObjectFactoryTest, ConstructsCountedObjectsOfRegisteredNames) {
    VornObjectFactory oFactory;
    Registration<Gadget> oGadget;
    Registration<outer::inner::Widget<int>> oWidget;
    oFactory.add("gadget", &oGadget);
    oFactory.add("widget", &oWidget);

    const Counted pGadget(oFactory.construct("gadget"));
    ASSERT_NE(nullptr, pGadget);
    EXPECT_EQ("Gadget", pGadget->getClassName());
    const Counted pWidget(oFactory.construct("widget"));
    EXPECT_EQ("Widget", pWidget->getClassName());

    EXPECT_EQ(nullptr, oFactory.construct("Gadget"));
    EXPECT_EQ(nullptr, oFactory.construct(""));
}

TEST(VornObjectFactoryTest, RegistrationOrderSurvivesReplacementAndRemoval) {
    VornObjectFactory oFactory;
    Registration<Gadget> oFirst;
    Registration<Gadget> oSecond;
    oFactory.add("a", &oFirst);
    oFactory.add("b", &oFirst);
    oFactory.add("c", &oFirst);
    oFactory.add("a", &oSecond);
    EXPECT_EQ((std::vector<VornString>{"a", "b", "c"}), oFactory.getRegisteredClasses());
    EXPECT_TRUE(oFactory.remove("b"));
    EXPECT_FALSE(oFactory.remove("b"));
    EXPECT_EQ((std::vector<VornString>{"a", "c"}), oFactory.getRegisteredClasses());
    EXPECT_EQ(nullptr, oFactory.construct("b"));
}

TEST(VornObjectFactoryTest, ReleaseDestroysAtZero) {
    static int nDestroyed = 0;
    struct Tracked : VornObjectBase {
        ~Tracked() override { ++nDestroyed; }
    };
    nDestroyed = 0;
    auto* p = new Tracked();
    EXPECT_EQ(1, p->addRef());
    EXPECT_EQ(2, p->addRef());
    EXPECT_EQ(1, p->release());
    EXPECT_EQ(0, nDestroyed);
    EXPECT_EQ(0, p->release());
    EXPECT_EQ(1, nDestroyed);
}

TEST(VornObjectFactoryTest, GlobalObjectLivesWhileAnyUserHoldsIt) {
    struct Shared {};
    EXPECT_EQ(nullptr, GlobalObject<Shared>::get());
    Shared& oFirst = GlobalObject<Shared>::acquire();
    Shared& oSecond = GlobalObject<Shared>::acquire();
    EXPECT_EQ(&oFirst, &oSecond);
    GlobalObject<Shared>::release();
    EXPECT_EQ(&oFirst, GlobalObject<Shared>::get());
    GlobalObject<Shared>::release();
    EXPECT_EQ(nullptr, GlobalObject<Shared>::get());
    GlobalObject<Shared>::release();
    EXPECT_EQ(nullptr, GlobalObject<Shared>::get());
}

TEST(VornObjectFactoryTest, CreatorRegistersInTheGlobalFactoryUntilDestroyed) {
    ASSERT_EQ(nullptr, GlobalObject<VornObjectFactory>::get());
    {
        const VornObjectFactoryCreator<Gadget> oGadget("gadget");
        const VornObjectFactoryCreator<outer::inner::Widget<char>> oWidget("widget");
        VornObjectFactory* pFactory = GlobalObject<VornObjectFactory>::get();
        ASSERT_NE(nullptr, pFactory);
        EXPECT_EQ((std::vector<VornString>{"gadget", "widget"}), pFactory->getRegisteredClasses());
        const Counted pObject(pFactory->construct("widget"));
        ASSERT_NE(nullptr, pObject);
        EXPECT_EQ("Widget", pObject->getClassName());
    }
    EXPECT_EQ(nullptr, GlobalObject<VornObjectFactory>::get());
}

}  // namespace
