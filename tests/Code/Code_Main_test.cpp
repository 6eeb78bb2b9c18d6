/*
 * Checks the value cell itself: kind names, text form, copying and releasing, indexed array
 * access, and a few text helpers. Strings, arrays and iterators live in reference-counted records
 * that QNValue_Copy shares and QNValue_Free lets go. An array record also remembers one owner
 * cell, which decides whether a write goes in place or copies the rows first. An index packs a row
 * and a column as row * 32000 + column. Bounds misses are kept in the global g_ArrayBoundsError
 * until cleared, while error messages collect in Errors().
 */
#include "Code/Code_Object.h"
#include "ValueTestSupport.h"
#include <cmath>
#include <limits>

namespace {

// Writes the full 64-bit payload before a test sets a narrower or typed member, so a cell built
// without a payload has null pointers.
QNValue Cell(uint32_t kind, int64_t payload = 0, uint32_t flags = 0) {
    QNValue v;
    v.v64 = payload;
    v.flags = flags;
    v.kind = kind;
    return v;
}

// A bool cell stores a double, which lets the print test use -0.0 and NaN as booleans.
QNValue Bool(double d) {
    QNValue v = Cell(VALUE_BOOL);
    v.val = d;
    return v;
}

} // namespace

// ----------------------------------------------------------------------------------------------------------
// Kinds

TEST_F(ValueTest, KindNamesCoverEveryKindAndUnknownNumbers) {
    // Uses literal numbers instead of the VALUE_ names, so renumbering the kinds makes this test
    // fail.
    struct Case {
        uint32_t kind;
        const char* name;
    } cases[] = {
        {0, "number"},
        {1, "string"},
        {2, "array"},
        {3, "ptr"},
        {4, "vec3"},
        {5, "undefined"},
        {6, "object"},
        {7, "int32"},
        {8, "vec4"},
        {9, "vec44"},
        {10, "int64"},
        {11, "accessor"},
        {12, "null"},
        {13, "bool"},
        {14, "iterator"},
        {15, "unknown"},
        {20, "unknown"},
        {VALUE_UNSET, "unknown"},
        {0x01000000, "unknown"},
    };
    for (const Case& c : cases) {
        // The payload is zero, so kind 6 is a null object and gets its name without asking the
        // object runtime.
        QNValue v = Cell(c.kind);
        EXPECT_STREQ(QNValueKind(&v), c.name) << "kind " << c.kind;
    }
}

TEST_F(ValueTest, ObjectKindNameAsksTheObjectRuntimeForCallables) {
    alignas(16) static char fakeObject[16];
    // The hook below ignores its argument, so a plain aligned buffer is enough for a non-null
    // object pointer.
    auto* obj = reinterpret_cast<QNObjectBase*>(fakeObject);
    QNValue v = Cell(VALUE_OBJECT);
    v.obj = obj;
    EXPECT_STREQ(QNValueKind(&v), "object");
    g_ValueObjectHooks.isScriptRef = [](QNObjectBase*) { return true; };
    EXPECT_STREQ(QNValueKind(&v), "method");
    v.obj = nullptr; // a null object is never asked
    EXPECT_STREQ(QNValueKind(&v), "object");
    EXPECT_EQ(QNValue_SetNewObject(&v), nullptr) << "no object runtime yet";
    // The cell becomes an object cell even though no object could be made, so callers have to
    // check the returned pointer and not the kind.
    EXPECT_EQ(v.kind, (uint32_t)VALUE_OBJECT);
}

TEST_F(ValueTest, ReleaseTestCoversKindsOneToFourAndTheIterator) {
    for (uint32_t k : {0u, 5u, 6u, 7u, 12u, 13u, 15u, (uint32_t)VALUE_UNSET}) {
        QNValue v = Cell(k);
        EXPECT_FALSE(QNValue_NeedsRelease(&v)) << k;
    }
    // The payloads are null and no ownership flag is set, so the answer comes from the kind alone;
    // a pointer cell counts even when it owns nothing.
    for (uint32_t k : {1u, 2u, 3u, 4u, 14u}) {
        QNValue v = Cell(k);
        EXPECT_TRUE(QNValue_NeedsRelease(&v)) << k;
    }
}

// ----------------------------------------------------------------------------------------------------------
// Text form

TEST_F(ValueTest, NumbersPrintIntegralWithoutDecimalsElseTwoDecimals) {
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers that fit a signed 64-bit integer print without decimals: -2^63 fits, but 2^63
    // does not and gets ".00". Negative zero loses its sign. 1.005 is stored slightly below its
    // written value, so it rounds to 1.00.
    struct Case {
        double d;
        const char* text;
    } cases[] = {
        {3, "3"},
        {-0.0, "0"},
        {0.5, "0.50"},
        {-7.25, "-7.25"},
        {1e19, "10000000000000000000.00"},
        {9007199254740992.0, "9007199254740992"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775808.00"},
        {std::nan(""), "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
        {1.005, "1.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(QNValue_MakeReal(c.d)), c.text) << c.d;
}

TEST_F(ValueTest, OtherKindsPrintByKind) {
    QNValue p = Cell(VALUE_PTR);
    // Prints as upper-case hexadecimal padded to the pointer width, 16 digits on a 64-bit platform
    // and 8 on a 32-bit one.
    p.ptr = reinterpret_cast<void*>(uintptr_t(0xABCDEF12));
    // Holds a two-byte UTF-8 character, which must pass through unchanged.
    QNValue s = Str("h\xC3\xA9llo");
    QNValue noRecord = Cell(VALUE_STRING);
    // Bools print 1 or 0, and NaN counts as 1. The iterator's payload 5 is no usable address, so
    // printing must not follow it. A null object prints "null", while a cell of the null kind
    // prints nothing.
    struct Case {
        QNValue v;
        const char* text;
    } cases[] = {
        {QNValue_MakeInt32(-7), "-7"},
        {Cell(VALUE_INT64, INT64_MIN), "-9223372036854775808"},
        {Bool(1.0), "1"},
        {Bool(0.0), "0"},
        {Bool(-0.0), "0"},
        {Bool(std::nan("")), "1"},
        {QNValue_MakeUndefined(), "undefined"},
        {Cell(VALUE_NULL), ""},
        {Cell(VALUE_VEC3), ""},
        {Cell(VALUE_ITERATOR, 5), ""},
        {Cell(VALUE_OBJECT), "null"},
        {p, sizeof(void*) == 8 ? "00000000ABCDEF12" : "ABCDEF12"},
        {s, "h\xC3\xA9llo"},
        {noRecord, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.v), c.text) << QNValueKind(&c.v);
    EXPECT_TRUE(Errors().empty());
    // s is the one cell here that holds a record; the others have nothing to give back.
    QNValue_Release(&s);
}

TEST_F(ValueTest, PrintingAnUnsetCellIsAnError) {
    // Unlike undefined, which prints its name, an unset cell prints nothing and reports an error.
    EXPECT_EQ(TextOf(QNValue_MakeUnset()), "");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "STRING argument is unset");
}

TEST_F(ValueTest, ArraysPrintRowByRow) {
    struct Case {
        // Elements are joined by commas and each row is followed by ", ", the last one too. The
        // closing " }" after it gives the two spaces in "{ { 1 }, { 2 },  }".
        std::initializer_list<std::initializer_list<double>> rows;
        const char* text;
    } cases[] = {
        {{}, "{  }"},
        {{{1, 2}}, "{ { 1,2 },  }"},
        {{{1}, {2}}, "{ { 1 }, { 2 },  }"},
        {{{}, {0.5, -3}}, "{ {  }, { 0.50,-3 },  }"},
    };
    for (const Case& c : cases) {
        QNValue a;
        MakeArray(&a, c.rows);
        EXPECT_EQ(TextOf(a), c.text);
        QNValue_Free(&a);
    }
    // An array cell with a null record prints like an array without rows.
    QNValue noRecord = Cell(VALUE_ARRAY);
    EXPECT_EQ(TextOf(noRecord), "{  }");
}

TEST_F(ValueTest, NestedArraysPrintInFullAmongSiblingsAndCyclesStop) {
    QNValue inner, outer;
    MakeArray(&inner, {{7}});
    MakeArray(&outer, {});
    QNValue_SetWithIndex(&outer, &inner, 0);
    // The same array appears twice side by side, which is no cycle. The print guard must cover
    // just the arrays being printed at the moment; remembering each one visited would leave the
    // second copy empty.
    QNValue_SetWithIndex(&outer, &inner, 1);
    EXPECT_EQ(TextOf(outer), "{ { { { 7 },  },{ { 7 },  } },  }");

    // An array whose only row holds just itself.
    QNValue self;
    MakeArray(&self, {});
    QNValue_SetWithIndex(&self, &self, 0);
    // The outer level prints normally; the inner occurrence is the array already being printed and
    // comes out as "{  }".
    EXPECT_EQ(TextOf(self), "{ { {  } },  }");
    // Holding itself after a sibling: the descent still stops.
    QNValue one = QNValue_MakeReal(1);
    QNValue_SetWithIndex(&self, &one, 0);
    QNValue_SetWithIndex(&self, &self, 1);
    EXPECT_EQ(TextOf(self), "{ { 1,{  } },  }");
    // A cycle through a second array: a = [1, b], b = [2, a].
    QNValue a, b;
    MakeArray(&a, {{1}});
    MakeArray(&b, {{2}});
    QNValue_SetWithIndex(&a, &b, 1);
    QNValue_SetWithIndex(&b, &a, 1);
    // Printing goes from a to 1, into b to 2, then meets a again while it is still being printed
    // and stops there.
    EXPECT_EQ(TextOf(a), "{ { 1,{ { 2,{  } },  } },  }");

    // Break the cycles so the records can go.
    QNValue zero = QNValue_MakeReal(0);
    // Replaces the element that closes each cycle. While an array is held by its own contents, its
    // count can't reach zero.
    QNValue_SetWithIndex(&self, &zero, 1);
    QNValue_SetWithIndex(&b, &zero, 1);
    for (QNValue* v : {&inner, &outer, &self, &a, &b})
        QNValue_Free(v);
}

TEST_F(ValueTest, ObjectsPrintTheirToStringResult) {
    // Static, so the lambdas below can name the buffers and stamps without capturing them.
    alignas(16) static char fake[2][16];
    static uint32_t stamps[2];
    // Statics outlive the test, so the stamps are reset in case it runs again in the same process.
    stamps[0] = stamps[1] = 0;
    auto* o1 = reinterpret_cast<QNObjectBase*>(fake[0]);
    // Hands the printer a separate stamp for each object, which it uses to notice an object it is
    // already printing.
    g_ValueObjectHooks.printStamp = [](QNObjectBase* o) {
        return &stamps[reinterpret_cast<char*>(o) == fake[0] ? 0 : 1];
    };
    QNValue obj = Cell(VALUE_OBJECT);
    obj.obj = o1;
    EXPECT_EQ(TextOf(obj), "") << "no toString: nothing";
    g_ValueObjectHooks.toString = [](QNObjectBase*, QNValue* result) {
        // The hook receives an unset result cell, so there is no old value to release before it
        // writes one.
        EXPECT_EQ(result->kind, (uint32_t)VALUE_UNSET);
        QNValue_MakeString(result, "<obj>");
    };
    EXPECT_EQ(TextOf(obj), "<obj>");
    // Printing leaves a mark in the object's stamp.
    EXPECT_NE(stamps[0], 0u);

    // An object whose toString prints itself again prints nothing the second time.
    g_ValueObjectHooks.toString = [](QNObjectBase* o, QNValue* result) {
        QNValue self = Cell(VALUE_OBJECT);
        self.obj = o;
        std::string inner = "[" + TextOf(self) + "]";
        QNValue_MakeString(result, inner.c_str());
    };
    // The outer print calls the hook, the hook prints the same object and gets an empty text, and
    // the brackets are put around that.
    EXPECT_EQ(TextOf(obj), "[]");
}

TEST_F(ValueTest, TextCursorGrowsByDoublingOrToFit) {
    size_t capacity = 4;
    char* buffer = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* cursor = buffer;
    // Cursor, buffer and capacity are passed by address because growing can move the text and
    // change all three.
    TextCursor_Append(&cursor, &buffer, &capacity, "ab"); // 1 + 2 <= 4: fits
    EXPECT_EQ(capacity, 4u);
    TextCursor_Append(&cursor, &buffer, &capacity, "cd"); // needs 5: doubles to 8
    EXPECT_EQ(capacity, 8u);
    TextCursor_Append(&cursor, &buffer, &capacity, "0123456789"); // needs 15: to fit, 16
    EXPECT_EQ(capacity, 16u);
    EXPECT_STREQ(buffer, "abcd0123456789");
    // The cursor rests on the terminating zero: 14 characters plus that zero need 15 of the 16
    // bytes.
    EXPECT_EQ(cursor - buffer, 14);
    MemoryManager::Free(buffer);
}

// ----------------------------------------------------------------------------------------------------------
// Copy and release

TEST_F(ValueTest, StringsAreSharedByReference) {
    QNValue a = Str("text");
    QNValue b;
    // The copy shares the record: its count goes from 1 to 2 and the text is not duplicated.
    QNValue_Copy(&b, &a);
    EXPECT_EQ(a.str, b.str);
    EXPECT_EQ(a.str->m_refCount, 2);
    EXPECT_EQ(a.str->m_length, 4);
    QNValue_Release(&a);
    // Releasing clears the cell's pointer, so a can no longer reach the record that b still uses.
    EXPECT_EQ(a.str, nullptr);
    EXPECT_STREQ(QNValue_GetCString(&b), "text");
    EXPECT_EQ(b.str->m_refCount, 1);
    QNValue_Free(&b);
    // QNValue_Free also turns the cell into undefined.
    EXPECT_EQ(b.kind, (uint32_t)VALUE_UNDEFINED);

    QNValue n = QNValue_MakeReal(1);
    EXPECT_EQ(QNValue_GetCString(&n), nullptr);
    QNValue empty = QNValue_MakeUndefined();
    // A null text still creates a record, with a null text pointer and length 0, so the cell has
    // to be freed.
    QNValue_MakeString(&empty, nullptr);
    EXPECT_EQ(QNValue_GetCString(&empty), nullptr);
    EXPECT_EQ(empty.str->m_length, 0);
    QNValue_Free(&empty);
}

TEST_F(ValueTest, SetStringRecordSharesAndReleasingLeavesTheRecord) {
    QNString* caption = new QNString("Caption");
    QNValue v = QNValue_MakeReal(3);
    // The raw pointer holds one reference and the cell adds its own. Freeing the cell gives back
    // just that one, so caption stays usable.
    QNValue_SetStringRecord(&v, caption);
    EXPECT_EQ(v.str, caption);
    EXPECT_EQ(caption->m_refCount, 2);
    QNValue_Free(&v);
    EXPECT_EQ(caption->m_refCount, 1);
    EXPECT_STREQ(caption->m_pText, "Caption");
    // Drops the last reference and returns null, so a caller can assign the result back to its
    // pointer.
    EXPECT_EQ(QNString_Release(caption), nullptr);
}

TEST_F(ValueTest, SetStringWithTheCellsOwnTextIsSafe) {
    QNValue v = Str("same");
    // The source text lies inside the record that this write replaces, so it has to be taken
    // before the old record is released.
    EXPECT_EQ(QNValue_SetString(&v, QNValue_GetCString(&v)), 1);
    EXPECT_STREQ(QNValue_GetCString(&v), "same");
    EXPECT_EQ(v.flags, 0u);
    QNValue_Free(&v);
}

TEST_F(ValueTest, CopyingAnArraySetsTheOwnerOnlyWhenThereIsNone) {
    QNValue a;
    MakeArray(&a, {{1, 2}});
    QNArray* rec = a.arr;
    EXPECT_EQ(rec->m_pOwner, &a);
    QNValue b, c;
    // The record already has an owner, so the copy adds a reference and nothing else.
    QNValue_Copy(&b, &a);
    EXPECT_EQ(rec->m_refCount, 2);
    EXPECT_EQ(rec->m_pOwner, &a) << "owner kept";
    // Releasing the owner clears the owner; the other holder keeps its reference.
    QNValue_Free(&a);
    EXPECT_EQ(rec->m_pOwner, nullptr);
    EXPECT_EQ(rec->m_refCount, 1);
    EXPECT_EQ(b.arr, rec);
    // After a is gone the record has no owner, and the target of the copy becomes one, not the
    // source b. Freeing c must leave b's rows intact.
    QNValue_Copy(&c, &b);
    EXPECT_EQ(rec->m_pOwner, &c) << "an ownerless record is owned by the copy";
    QNValue_Free(&c);
    EXPECT_EQ(TextOf(b), "{ { 1,2 },  }");
    QNValue_Free(&b);
}

namespace {
// Counts live instances, so a test can see whether a cell deleted its object. The base destructor
// is virtual, so deleting through a base pointer reaches this one.
struct Tracked : QNOwnedObject {
    static int live;
    Tracked() { ++live; }
    ~Tracked() override { --live; }
};
int Tracked::live = 0;
} // namespace

namespace {
// The same counter for iterator state. A new one starts with a reference count of 1, held by the
// cell it is stored in.
struct TrackedIterator : QNIteratorBase {
    static int live;
    TrackedIterator() { ++live; }
    ~TrackedIterator() override { --live; }
};
int TrackedIterator::live = 0;
} // namespace

TEST_F(ValueTest, IteratorCellsShareTheirStateAndTheLastOneDeletesIt) {
    QNValue first = Cell(VALUE_ITERATOR);
    first.iter = new TrackedIterator;
    QNValue second, third = Str("held");
    QNValue_Copy(&second, &first);
    QNValue_Assign(&third, &second); // a writer releases the string it overwrites and shares the iterator
    EXPECT_EQ(second.iter, first.iter);
    EXPECT_EQ(third.iter, first.iter);
    // One reference each for first, second and third.
    EXPECT_EQ(first.iter->m_refCount, 3);
    QNValue_Free(&first);
    QNValue_SetReal(&third, 1); // overwriting a holder lets go of it
    EXPECT_EQ(TrackedIterator::live, 1);
    // Freeing first and overwriting third gave back two of the three references, so the state
    // lives until second is freed.
    EXPECT_EQ(second.iter->m_refCount, 1);
    QNValue_Free(&second);
    EXPECT_EQ(TrackedIterator::live, 0);
    EXPECT_EQ(second.kind, (uint32_t)VALUE_UNDEFINED);
    QNValue none = Cell(VALUE_ITERATOR); // an iterator cell without state releases nothing
    QNValue_Free(&none);
}

TEST_F(ValueTest, OnlyTheOwningPointerCellDeletesItsObject) {
    // Combines the ownership flag with attribute bits of value 7 to show that copying treats them
    // differently.
    QNValue owner = Cell(VALUE_PTR, 0, VALUE_FLAG_OWNED | 7);
    owner.owned = new Tracked;
    QNValue copy;
    // If the copy kept the ownership flag, both cells would delete the same object.
    QNValue_Copy(&copy, &owner);
    EXPECT_EQ(copy.ptr, owner.ptr);
    EXPECT_EQ(copy.flags, 7u) << "the copy keeps the attributes but not ownership";
    QNValue_Free(&copy);
    EXPECT_EQ(Tracked::live, 1);
    QNValue_Free(&owner);
    EXPECT_EQ(Tracked::live, 0);
    QNValue plain = Cell(VALUE_PTR);
    // This object lives on the stack and would be destroyed twice if the cell deleted it. It is
    // the one instance counted at the end.
    Tracked stackObject;
    plain.owned = &stackObject;
    QNValue_Free(&plain); // not owned: nothing is deleted
    EXPECT_EQ(Tracked::live, 1);
}

TEST_F(ValueTest, CopyCopiesKindFlagsAndPayload) {
    struct Case {
        QNValue v;
    } cases[] = {{QNValue_MakeReal(2.5)}, {Cell(VALUE_INT64, -5, 3)}, {Bool(1.0)},
                 {QNValue_MakeInt32(-9)}, {Cell(VALUE_ITERATOR)}, {Cell(VALUE_NULL)},
                 {QNValue_MakeUnset()}};
    for (const Case& c : cases) {
        // Starts with an unrelated payload, so a field that the copy missed would show.
        QNValue d = Cell(VALUE_REAL, 123456);
        QNValue_Copy(&d, &c.v);
        EXPECT_EQ(d.kind, c.v.kind);
        EXPECT_EQ(d.flags, c.v.flags);
        // Compares the raw 64 bits, which covers the payload whichever member the kind uses.
        EXPECT_EQ(d.v64, c.v.v64);
    }
}

TEST_F(ValueTest, ReleasingTheLastReferenceReleasesNestedValues) {
    // Nested strings and arrays go with the outer record (the leak checker watches this test).
    QNValue outer, inner;
    MakeArray(&outer, {});
    MakeArray(&inner, {{1}});
    QNValue s = Str("nested");
    // Row 2, column 3: the string sits behind an empty row and padding zeros, so release has to
    // walk rows of different lengths.
    QNValue_SetWithIndex(&inner, &s, 32000 * 2 + 3);
    QNValue_SetWithIndex(&outer, &inner, 1);
    QNValue_SetWithIndex(&outer, &s, 32000);
    QNValue_Free(&inner);
    // Held by s itself, by the element in inner's record and by row 1 of outer. Freeing the cell
    // inner changed nothing, since outer still holds that record.
    EXPECT_EQ(s.str->m_refCount, 3);
    QNValue_Free(&outer);
    EXPECT_EQ(s.str->m_refCount, 1);
    QNValue_Free(&s);
}

// ----------------------------------------------------------------------------------------------------------
// Indexed access

TEST_F(ValueTest, WritingGrowsRowsAndColumnsWithZeros) {
    QNValue a = QNValue_MakeUndefined();
    QNValue x = QNValue_MakeReal(9);
    // 32005 is row 1, column 5. Writing to an undefined cell turns it into an array.
    QNValue_SetWithIndex(&a, &x, 32005);
    ASSERT_EQ(a.kind, (uint32_t)VALUE_ARRAY);
    ASSERT_EQ(a.arr->m_rowCount, 2);
    EXPECT_EQ(a.arr->m_pOwner, &a);
    // Row 0 is created but stays empty; just the written row is filled up to the column, giving it
    // length 6.
    EXPECT_EQ(a.arr->m_pRows[0].length, 0);
    ASSERT_EQ(a.arr->m_pRows[1].length, 6);
    for (int c = 0; c < 5; ++c) {
        // Padding must be real zeros, not undefined cells, so later reads and conversions find a
        // number.
        EXPECT_EQ(a.arr->m_pRows[1].values[c].kind, (uint32_t)VALUE_REAL);
        EXPECT_EQ(a.arr->m_pRows[1].values[c].val, 0.0);
    }
    EXPECT_EQ(TextOf(a), "{ {  }, { 0,0,0,0,0,9 },  }");
    QNValue_Free(&a);
}

// The memory of a big array that was freed serves the next big array: its elements still start cleared, both
// those a first write makes and those a later write past the end adds.
TEST_F(ValueTest, ABigArrayMadeAfterAnotherFreedStartsCleared) {
    QNValue nine = QNValue_MakeReal(9);
    QNValue old = QNValue_MakeUndefined();
    // Fills a long row with nines, so memory handed out again uncleared would show as 9 and not as
    // 0.
    for (int32_t i = 0; i < 6000; ++i) QNValue_SetWithIndex(&old, &nine, i);
    QNValue_Free(&old);
    QNValue a = QNValue_MakeUndefined();
    QNValue one = QNValue_MakeReal(1);
    // The first write makes 5000 elements at once; the next one, at 6999, extends the row to 7000.
    // The two ways of adding elements are checked separately.
    QNValue_SetWithIndex(&a, &one, 4999);
    ASSERT_EQ(a.kind, (uint32_t)VALUE_ARRAY);
    QNValue_SetWithIndex(&a, &one, 6999);
    ASSERT_EQ(a.arr->m_pRows[0].length, 7000);
    int stale = 0;
    for (int32_t c = 0; c < 7000; ++c) {
        const QNValue& e = a.arr->m_pRows[0].values[c];
        double expect = c == 4999 || c == 6999 ? 1.0 : 0.0;
        // Counts the mismatches so that a failure gives one line instead of thousands.
        if (e.kind != VALUE_REAL || e.flags != 0 || e.val != expect) ++stale;
    }
    EXPECT_EQ(stale, 0);
    QNValue_Free(&a);
}

TEST_F(ValueTest, OutOfRangeReadsGiveZeroAndFillTheBoundsState) {
    QNValue a;
    MakeArray(&a, {{10, 20, 30}});
    // Division truncates toward zero, so -1 splits into row 0, column -1, and -32001 into row -1,
    // column -1. A rowLength of -1 means the row itself does not exist.
    struct Case {
        int32_t index, row, column, rowCount, rowLength;
    } cases[] = {
        {5, 0, 5, 1, 3},      {-1, 0, -1, 1, 3},       {-32000, -1, 0, 1, -1},
        {32000, 1, 0, 1, -1}, {-32001, -1, -1, 1, -1},
    };
    for (const Case& c : cases) {
        // A miss stays recorded until it is cleared, so without this a case could pass on the
        // state of the one before.
        ArrayBounds_Clear();
        // Holds a string first: a failed read must still release the old value before it stores 0.
        QNValue out = Str("old");
        EXPECT_FALSE(QNValue_GetWithIndex(&out, &a, c.index));
        EXPECT_EQ(out.kind, (uint32_t)VALUE_REAL);
        EXPECT_EQ(out.val, 0.0);
        EXPECT_TRUE(g_ArrayBoundsError.occurred);
        EXPECT_EQ(g_ArrayBoundsError.row, c.row) << c.index;
        EXPECT_EQ(g_ArrayBoundsError.column, c.column) << c.index;
        EXPECT_EQ(g_ArrayBoundsError.rowCount, c.rowCount) << c.index;
        EXPECT_EQ(g_ArrayBoundsError.rowLength, c.rowLength) << c.index;
    }
    ArrayBounds_Clear();
    QNValue out = QNValue_MakeUndefined();
    EXPECT_TRUE(QNValue_GetWithIndex(&out, &a, 2));
    EXPECT_EQ(out.val, 30);
    EXPECT_FALSE(g_ArrayBoundsError.occurred);
    // An array without record.
    QNValue none = Cell(VALUE_ARRAY);
    EXPECT_FALSE(QNValue_GetWithIndex(&out, &none, 0));
    EXPECT_EQ(g_ArrayBoundsError.rowCount, 0);
    EXPECT_EQ(g_ArrayBoundsError.rowLength, -1);
    QNValue_Free(&a);
}

TEST_F(ValueTest, NegativeWritesWriteNothing) {
    // Index -1 falls in existing row 0, so its length 1 is reported. Index -32000 asks for row -1,
    // which has none.
    struct Case {
        int32_t index, row, column, rowLength;
    } cases[] = {{-1, 0, -1, 1}, {-32000, -1, 0, -1}};
    for (const Case& c : cases) {
        QNValue a;
        MakeArray(&a, {{1}});
        QNValue x = QNValue_MakeReal(5);
        ArrayBounds_Clear();
        QNValue_SetWithIndex(&a, &x, c.index);
        EXPECT_TRUE(g_ArrayBoundsError.occurred);
        EXPECT_EQ(g_ArrayBoundsError.row, c.row);
        EXPECT_EQ(g_ArrayBoundsError.column, c.column);
        EXPECT_EQ(g_ArrayBoundsError.rowCount, 1);
        EXPECT_EQ(g_ArrayBoundsError.rowLength, c.rowLength);
        EXPECT_EQ(TextOf(a), "{ { 1 },  }");
        // Asking for a writable element gives null as well, so callers must check the pointer
        // before they write through it.
        EXPECT_EQ(QNArray_GetElementRef(&a, c.index), nullptr);
        QNValue_Free(&a);
    }
}

TEST_F(ValueTest, CopyOnWriteFollowsTheOwner) {
    // b = a; b[0] = 5: b gets its own rows, a is unchanged.
    QNValue a, b = QNValue_MakeUndefined();
    MakeArray(&a, {{1, 2}});
    // Without an index the whole value is assigned, which shares the record and leaves a as its
    // owner.
    QNValue_SetWithIndex(&b, &a, ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(a.arr, b.arr);
    QNValue five = QNValue_MakeReal(5);
    // b is not the owner and the record has two holders, so the rows are copied before the write.
    QNValue_SetWithIndex(&b, &five, 0);
    EXPECT_NE(a.arr, b.arr);
    EXPECT_EQ(b.arr->m_pOwner, &b);
    EXPECT_EQ(a.arr->m_refCount, 1);
    EXPECT_EQ(TextOf(a), "{ { 1,2 },  }");
    EXPECT_EQ(TextOf(b), "{ { 5,2 },  }");
    QNValue_Free(&b);

    // b = a; a[0] = 5: a owns the record, writes in place, b sees the change.
    QNValue_SetWithIndex(&b, &a, ARRAY_INDEX_NO_INDEX);
    // Being the owner is enough to write in place, however many other cells share the record.
    QNValue_SetWithIndex(&a, &five, 0);
    EXPECT_EQ(a.arr, b.arr);
    EXPECT_EQ(TextOf(b), "{ { 5,2 },  }");

    // The owner lets go: the single remaining holder writes in place and becomes the owner.
    QNArray* rec = b.arr;
    QNValue_Free(&a);
    QNValue seven = QNValue_MakeReal(7);
    // With no owner and a count of 1 there is nobody to protect, so no copy is made.
    QNValue_SetWithIndex(&b, &seven, 1);
    EXPECT_EQ(b.arr, rec);
    EXPECT_EQ(rec->m_pOwner, &b);
    EXPECT_EQ(TextOf(b), "{ { 5,7 },  }");
    QNValue_Free(&b);
}

TEST_F(ValueTest, PrivateCopiesShareNestedValues) {
    QNValue a, inner, b = QNValue_MakeUndefined();
    MakeArray(&a, {{1}});
    MakeArray(&inner, {{2}});
    QNValue s = Str("s");
    QNValue_SetWithIndex(&a, &inner, 1);
    QNValue_SetWithIndex(&a, &s, 2);
    // Adds a reference to a's record alone; the nested counts stay at 2 until the rows are copied.
    QNValue_Copy(&b, &a);
    QNValue x = QNValue_MakeReal(0);
    QNValue_SetWithIndex(&b, &x, 0); // private copy of the rows
    ASSERT_NE(a.arr, b.arr);
    EXPECT_EQ(a.arr->m_pRows[0].values[1].arr, inner.arr);
    EXPECT_EQ(b.arr->m_pRows[0].values[1].arr, inner.arr);
    // The copied rows share their nested records: inner is held by its own cell, by a's row and by
    // b's row. The same holds for s.
    EXPECT_EQ(inner.arr->m_refCount, 3);
    EXPECT_EQ(s.str->m_refCount, 3);
    for (QNValue* v : {&a, &inner, &b, &s})
        QNValue_Free(v);
}

TEST_F(ValueTest, ReadsCopyAndClaimAnOwnerlessRecordForTheSource) {
    QNValue a, b = QNValue_MakeUndefined(), out = QNValue_MakeUndefined();
    MakeArray(&a, {{4}});
    QNValue_Copy(&b, &a);
    QNValue_Free(&a); // record now has no owner, b holds it
    EXPECT_EQ(b.arr->m_pOwner, nullptr);
    // The source is made owner before the value is shared, so out does not become one.
    // QNValue_Copy differs here: it would make the target the owner.
    EXPECT_TRUE(QNValue_GetWithIndex(&out, &b, ARRAY_INDEX_NO_INDEX));
    EXPECT_EQ(b.arr->m_pOwner, &b);
    EXPECT_EQ(out.arr, b.arr);
    QNValue_Free(&out);
    EXPECT_TRUE(QNValue_GetWithIndex(&out, &b, 0));
    EXPECT_EQ(out.val, 4);
    QNValue_Free(&b);
}

TEST_F(ValueTest, SelfReferentialAssignmentsAreSafe) {
    // a = a[0] where a's record goes with the assignment; a[0] = a[0]; a[1] = a (with a number before).
    QNValue a;
    MakeArray(&a, {});
    QNValue s = Str("kept");
    QNValue_SetWithIndex(&a, &s, 0);
    // From here on the array element holds the last reference, so releasing it too early would
    // destroy the text.
    QNValue_Free(&s);
    // Source and target are the same element; releasing the target first would lose the value
    // being stored.
    QNValue_SetWithIndex(&a, QNArray_GetElementPtr(&a, 0), 0);
    // Index 96000 is row 3, so the row table grows while the source pointer still points into row
    // 0. The value has to be taken before the growth.
    QNValue_SetWithIndex(&a, QNArray_GetElementPtr(&a, 0), 32000 * 3); // grows the row table under the source
    EXPECT_STREQ(QNValue_GetCString(QNArray_GetElementPtr(&a, 32000 * 3)), "kept");
    // The target is the array that holds the source, so the element needs its own reference before
    // the array goes.
    QNValue_GetWithIndex(&a, &a, 0);
    EXPECT_STREQ(QNValue_GetCString(&a), "kept");
    QNValue n = QNValue_MakeReal(2);
    QNValue_SetWithIndex(&n, &n, 1); // a number indexed into itself: the old value is what is stored
    // The number 2 is kept, n becomes an array, and the 2 is stored at column 1 behind a zero.
    EXPECT_EQ(TextOf(n), "{ { 0,2 },  }");
    QNValue_Free(&a);
    QNValue_Free(&n);
}

TEST_F(ValueTest, IndexingANonArrayIsAnError) {
    QNValue n = QNValue_MakeReal(3), out = QNValue_MakeUndefined();
    QNValue_GetWithIndex(&out, &n, 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "trying to index a variable which is not an array");
    // The read goes on after the error and gives the number itself, not the 0 of a bounds miss.
    EXPECT_EQ(out.val, 3) << "the value itself is read";
    QNValue_GetWithIndex(&out, &n, ARRAY_INDEX_NO_INDEX);
    EXPECT_EQ(Errors().size(), 1u) << "no index, no error";

    QNValue unset = QNValue_MakeUnset();
    EXPECT_EQ(QNArray_GetElementPtr(&unset, 0), nullptr);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[1], "ARRAY argument is unset");
    EXPECT_EQ(QNArray_GetElementPtr(&n, 0), nullptr);
}

TEST_F(ValueTest, ElementRefMakesAndGrowsTheArray) {
    QNValue v = Str("was a string");
    // The string is given up and replaced by an array that reaches row 1, column 2.
    QNValue* el = QNArray_GetElementRef(&v, 32000 + 2);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(v.kind, (uint32_t)VALUE_ARRAY);
    EXPECT_EQ(v.arr->m_pOwner, &v);
    // Use the pointer right away: later growth or a copy of the rows can leave it pointing at old
    // storage.
    QNValue_SetReal(el, 8);
    EXPECT_EQ(TextOf(v), "{ {  }, { 0,0,8 },  }");
    QNValue shared = QNValue_MakeUndefined();
    QNValue_Copy(&shared, &v);
    // Asking for the element already separates the rows, so the write through the pointer can't
    // reach v.
    QNValue_SetReal(QNArray_GetElementRef(&shared, 0), 1); // not the owner, shared: copies first
    EXPECT_EQ(TextOf(v), "{ {  }, { 0,0,8 },  }");
    EXPECT_EQ(TextOf(shared), "{ { 1 }, { 0,0,8 },  }");
    QNValue_Free(&v);
    QNValue_Free(&shared);
}

// ----------------------------------------------------------------------------------------------------------
// Texts

TEST_F(ValueTest, ConcatAndDup) {
    // Two null texts give null, whereas two empty ones give a newly allocated empty text.
    struct Case {
        const char *a, *b, *result;
    } cases[] = {{"ab", "cd", "abcd"},
                 {nullptr, "x", "x"},
                 {"y", nullptr, "y"},
                 {"", "", ""},
                 {nullptr, nullptr, nullptr}};
    for (const Case& c : cases) {
        char* s = QNStrConcat(c.a, c.b);
        if (!c.result) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.result);
        // The result is new memory even when one side is null, so it can be freed without touching
        // either input.
        EXPECT_NE(s, c.a);
        EXPECT_NE(s, c.b);
        QNFree(s);
    }
    EXPECT_EQ(QNStrDup(nullptr), nullptr);
    // There is no terminating zero in these bytes, so the limit of 4 is what stops the count.
    char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(QNStrNLen(bytes, 4), 4u);
    bytes[2] = 0;
    EXPECT_EQ(QNStrNLen(bytes, 4), 2u);
}

TEST_F(ValueTest, StringBuilderAppendsDecimalIntegers) {
    StringBuilder sb;
    StringBuilder_Append(&sb, "n=");
    // INT32_MIN has no positive counterpart in 32 bits, so formatting it by plain negation would
    // overflow.
    for (int32_t n : {0, -7, 2147483647, INT32_MIN})
        StringBuilder_AppendInt(&sb, n);
    EXPECT_STREQ(sb.text, "n=0-72147483647-2147483648");
    // The builder's length leaves out the terminating zero, as strlen does.
    EXPECT_EQ(sb.length, (int32_t)std::strlen(sb.text));
    StringBuilder_Free(&sb);
}
