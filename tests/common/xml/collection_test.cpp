/*
 * Checks which elements an xmls::Collection deletes: those made by newElement or read from text
 * are deleted by clear, eraseAt or the collection's end, while pointers passed to add stay alive.
 * CCounted counts live instances in a static shared by every test, so each test compares against a
 * snapshot it takes first. Bad indexes make at and elementAt throw std::out_of_range, and make
 * swapElements and eraseAt return false.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/xml/serializable.h"

namespace {

// Counts live instances so the tests see which elements were deleted.
class CCounted : public xmls::Serializable {
public:
  CCounted() {
    setClassName("CCounted");
    addMember("Value", &Value);
    ++alive;
  }
  ~CCounted() override { --alive; }
  xmls::xString Value;
  // Shared by all tests and by the locals they keep, so a test compares with its own starting
  // value rather than with zero.
  static inline int alive = 0;
};

class CHolder : public xmls::Serializable {
public:
  CHolder() {
    setClassName("CHolder");
    addCollection("Items", &Items);
  }
  xmls::Collection<CCounted> Items;
};

TEST(XmlCollection, IndexPastTheEndThrowsRangeError) {
  xmls::Collection<CCounted> items;
  EXPECT_THROW(items.at(0), std::out_of_range);
  items.newElement()->Value.set("only");
  EXPECT_EQ(items.at(0).Value.get(), "only");
  EXPECT_THROW(items.at(1), std::out_of_range);
  // Cast to size_t, -1 is the largest index, which must throw rather than wrap.
  EXPECT_THROW(items.elementAt(static_cast<std::size_t>(-1)), std::out_of_range);
}

TEST(XmlCollection, ClearDeletesOnlyOwnedElements) {
  const int before = CCounted::alive;
  CCounted mine;
  {
    CHolder holder;
    holder.Items.newElement();
    holder.Items.add(&mine);
    holder.Items.newElement();
    EXPECT_EQ(CCounted::alive, before + 3);
    // add stores the caller's pointer itself, so index 1 is the very object mine.
    EXPECT_EQ(&holder.Items.at(1), &mine);

    holder.Items.clear();
    EXPECT_TRUE(holder.Items.empty());
    // Of the three elements, clear deleted only the two that newElement made.
    EXPECT_EQ(CCounted::alive, before + 1);

    holder.Items.newElement();
    holder.Items.add(&mine);
  }
  EXPECT_EQ(CCounted::alive, before + 1) << "destroying the record deletes its owned elements only";
  mine.Value.set("still usable");
  EXPECT_EQ(mine.Value.get(), "still usable");
}

TEST(XmlCollection, ElementsReadFromTextAreOwned) {
  const int before = CCounted::alive;
  {
    CHolder written;
    written.Items.newElement()->Value.set("x");
    written.Items.newElement()->Value.set("y");
    CHolder read;
    ASSERT_TRUE(read.fromXML(written.toXML()));
    ASSERT_EQ(read.Items.size(), 2u);
    EXPECT_EQ(read.Items.at(1).Value.get(), "y");
    EXPECT_EQ(CCounted::alive, before + 4);
  }
  EXPECT_EQ(CCounted::alive, before);
}

TEST(XmlCollection, EraseAndSwapKeepOrderAndDeleteOnlyOwnedElements) {
  const int before = CCounted::alive;
  CCounted mine;
  mine.Value.set("mine");
  {
    xmls::Collection<CCounted> items;
    items.newElement()->Value.set("a");
    items.add(&mine);
    items.newElement()->Value.set("c");

    EXPECT_TRUE(items.swapElements(0, 2));
    EXPECT_FALSE(items.swapElements(0, 3));
    EXPECT_EQ(items.at(0).Value.get(), "c");
    EXPECT_EQ(items.at(2).Value.get(), "a");

    // After the swap the order is c, mine, a.
    EXPECT_TRUE(items.eraseAt(1));  // not owned: stays alive
    EXPECT_EQ(CCounted::alive, before + 3);
    EXPECT_TRUE(items.eraseAt(0));  // owned: deleted
    EXPECT_EQ(CCounted::alive, before + 2);
    EXPECT_FALSE(items.eraseAt(1));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at(0).Value.get(), "a");
  }
  EXPECT_EQ(CCounted::alive, before + 1);
  EXPECT_EQ(mine.Value.get(), "mine");
}

}  // namespace
