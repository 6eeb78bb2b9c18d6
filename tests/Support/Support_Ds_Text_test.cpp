/*
 * Pins down the hexadecimal text in which data structures are written and read back. Exact strings
 * fix the layout: a header word for the kind of structure, its counts, then each value as a kind
 * word and its content, with the low byte first. Round trips write one structure, read the text
 * into another and compare the text written again. Further tests cover the older forms, the limits
 * on repeated arrays, depth and string size, and damaged input. Many of them also compare the
 * captured console lines, so a test clears those before it checks a second case.
 */
#include "DsTestUtil.h"
#include "Function/Function_Math.h"

namespace {

class DsText : public ::testing::Test {
protected:
    void SetUp() override { Ds_DestroyAll(); }
    void TearDown() override { Ds_DestroyAll(); }
    Capture capture;
};

TEST_F(DsText, WrittenFormsByteForByte) {
    CDS_List l;
    EXPECT_EQ(l.WriteText(), "2E01000000000000");
    l.Add(V(1).p());
    l.Add(V("abc").p());
    // After the header and the count of 2 comes kind 0 with the eight bytes of the real 1, then
    // kind 1 with the length 3 and the bytes of abc. Strings carry a length and no terminator.
    EXPECT_EQ(l.WriteText(), "2E0100000200000000000000000000000000F03F0100000003000000616263");

    CDS_List filled;
    filled.Add(V("held").p());
    ASSERT_TRUE(filled.ReadText("2E01000000000000", false)); // the empty list's text empties a list
    EXPECT_EQ(filled.Size(), 0);

    CDS_Map m;
    m.Add(V("a").p(), V(5).p());
    // A map writes its count and then each key followed directly by its value, both in the same
    // form as list entries.
    EXPECT_EQ(m.WriteText(), "9201000001000000010000000100000061000000000000000000001440");

    CDS_Grid g(2, 1);
    g.SetCell(0, 0, V(1).p());
    g.SetCell(1, 0, V(2).p());
    // The two words after the header are the width 2 and the height 1. The cells follow without a
    // count of their own.
    EXPECT_EQ(g.WriteText(), "5A020000" "02000000" "01000000" "00000000" "000000000000F03F" "00000000" "0000000000000040");

    CDS_Stack s;
    s.Push(V::I32(7).p());
    s.Push(V::I64(-2).p());
    s.Push(V::Undef().p());
    s.Push(V::Bool(true).p());
    // The content depends on the kind: an int32 takes four bytes, an int64 eight, undefined none
    // at all, and a bool is written as an eight-byte real, so true ends in the bytes of 1.0.
    EXPECT_EQ(s.WriteText(), "660000000400000007000000070000000A000000FEFFFFFFFFFFFFFF050000000D000000000000000000F03F");

    CDS_Priority p;
    p.Add(V("v").p(), V(2).p());
    // The second argument of Add, the 2, is written ahead of the first, the text v.
    EXPECT_EQ(p.WriteText(), "F6010000" "01000000" "00000000" "0000000000000040" "01000000" "01000000" "76");
}

TEST_F(DsText, ReadBackRestoresEveryKind) {
    CDS_List l, back;
    l.Add(V(1.5).p());
    l.Add(V("t").p());
    l.Add(V::I32(-3).p());
    l.Add(V::I64(1LL << 40).p());
    l.Add(V::Bool(false).p());
    l.Add(V::Undef().p());
    std::string text = l.WriteText();
    // Reading replaces what was there. If this entry survived, the text written again would differ
    // from the source.
    back.Add(V("old").p());
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    // Comparing the texts covers the kind and content of all six entries at once.
    EXPECT_EQ(back.WriteText(), text);
    EXPECT_EQ(back.GetEntry(2)->kind, (uint32_t)VALUE_INT32);

    // The reader takes hex digits in either case, while the writer gives capitals, so the text
    // comes back in its first form.
    std::string lower = text;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    CDS_List fromLower;
    ASSERT_TRUE(fromLower.ReadText(lower.c_str(), false));
    EXPECT_EQ(fromLower.WriteText(), text);
}

TEST_F(DsText, ArraysWriteRowsAndReadBack) {
    V arr, one(1), s("s");
    QNValue_SetWithIndex(&arr.v, one.p(), 0);
    QNValue_SetWithIndex(&arr.v, s.p(), 1);
    // A single index addresses both dimensions: whole multiples of the stride select the row and
    // the rest is the column.
    QNValue_SetWithIndex(&arr.v, one.p(), ARRAY_ROW_STRIDE); // row 1, column 0
    ASSERT_EQ(arr.kind(), (uint32_t)VALUE_ARRAY);
    CDS_List l;
    l.Add(arr.p());
    std::string text = l.WriteText();
    // An array is written as its kind 2 and its row count, then each row with its own length. Row
    // 0 holds two values and row 1 holds one, so rows needn't be equally long.
    EXPECT_EQ(text, "2E010000" "01000000" "02000000" "02000000" "02000000" "00000000" "000000000000F03F"
                    "01000000" "01000000" "73" "01000000" "00000000" "000000000000F03F");
    CDS_List back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    QNValue* e = back.GetEntry(0);
    ASSERT_EQ(e->kind, (uint32_t)VALUE_ARRAY);
    ASSERT_EQ(e->arr->m_rowCount, 2);
    EXPECT_STREQ(QNValue_GetCString(&e->arr->m_pRows[0].values[1]), "s");
    EXPECT_EQ(e->arr->m_pRows[1].values[0].val, 1);
    EXPECT_EQ(back.WriteText(), text);
}

// An array held in several places is written in full at each; arrays that hold one array twice, thirty times over
// (a = [a, a]), stop repeating at the bound: the later copies are written empty, the console says so once, and
// the text still reads back, first copies whole.
TEST_F(DsText, ArraysSharedManyTimesOverWriteABoundedText) {
    V a, seven(7);
    QNValue_SetWithIndex(&a.v, seven.p(), 0);
    QNValue_SetWithIndex(&a.v, seven.p(), 1);
    // Each round wraps the array in a new one that holds it twice, so the values double: 2 sevens
    // at the start become 2^31 after 30 rounds, although only 31 arrays exist. Written out in
    // full, the text would be far too large.
    for (int i = 0; i < 30; ++i) {
        V next;
        QNValue_SetWithIndex(&next.v, a.p(), 0);
        QNValue_SetWithIndex(&next.v, a.p(), 1);
        a = next;
    }
    V l = Call("ds_list_create", {});
    Call("ds_list_add", {l, a});
    std::string text = Call("ds_list_write", {l}).str();
    // The lower bound shows that the writer repeated a good deal before it stopped, and the upper
    // one that it did stop.
    EXPECT_GT(text.size(), 1u << 20);
    EXPECT_LT(text.size(), 1u << 26);
    EXPECT_EQ(Capture::Lines(), (std::vector<std::string>{"Data structure text: arrays held in several places repeat "
                                                          "more than 1048576 values; the later copies are written empty\n"}));
    V back = Call("ds_list_create", {});
    Call("ds_list_read", {back, V(text.c_str())});
    ASSERT_EQ(Call("ds_list_size", {back}).num(), 1);
    const QNValue* e = g_DsLists.Get((int)back.num())->GetEntry(0);
    // Follows the first element down through the innermost array and the 30 wrapped around it. The
    // writer goes depth first, so this path is complete before the limit is reached and must end
    // at the 7.
    for (int depth = 0; depth < 31; ++depth) {
        ASSERT_EQ(e->kind, (uint32_t)VALUE_ARRAY) << depth;
        ASSERT_EQ(e->arr->m_rowCount, 1) << depth;
        ASSERT_EQ(e->arr->m_pRows[0].length, 2) << depth;
        e = &e->arr->m_pRows[0].values[0];
    }
    EXPECT_EQ(e->val, 7);
    // A few copies are written in full, without a line.
    Capture::Lines().clear();
    V small, twice;
    QNValue_SetWithIndex(&small.v, seven.p(), 0);
    QNValue_SetWithIndex(&twice.v, small.p(), 0);
    QNValue_SetWithIndex(&twice.v, small.p(), 1);
    CDS_List two;
    two.Add(twice.p());
    // The inner array is one object held twice, and its whole text appears twice. Sharing isn't
    // recorded, so reading gives two separate arrays.
    EXPECT_EQ(two.WriteText(), "2E010000" "01000000" "02000000" "01000000" "02000000"
                               "02000000" "01000000" "01000000" "00000000" "0000000000001C40"
                               "02000000" "01000000" "01000000" "00000000" "0000000000001C40");
    EXPECT_TRUE(Capture::Lines().empty());
}

// Arrays nested thirty-two deep are written whole; one level more is written as an empty array, and the console
// says so once.
TEST_F(DsText, ArraysNestedPastTheDepthTheReaderTakesAreWrittenEmptyWithALine) {
    // Builds the given number of arrays inside each other, with a 7 in the innermost. The loop
    // starts at 1 because the first array already counts as a level.
    auto nested = [](int levels) {
        V a, seven(7);
        QNValue_SetWithIndex(&a.v, seven.p(), 0);
        for (int i = 1; i < levels; ++i) {
            V next;
            QNValue_SetWithIndex(&next.v, a.p(), 0);
            a = next;
        }
        return a;
    };
    // The rows sit on both sides of the limit: 32 is the deepest that is kept whole and 33 the
    // first that is cut. With 40, several levels are too many, yet one line is still expected.
    struct Case {
        int levels;
        bool cut;
    } cases[] = {{32, false}, {33, true}, {40, true}};
    for (const Case& c : cases) {
        // The lines gather across cases, so they are cleared to let each case be compared with
        // exactly one line or none.
        Capture::Lines().clear();
        V l = Call("ds_list_create", {});
        Call("ds_list_add", {l, nested(c.levels)});
        V text = Call("ds_list_write", {l});
        EXPECT_EQ(Capture::Lines(),
                  c.cut ? std::vector<std::string>{"Data structure text: arrays nested deeper than 32 levels are "
                                                   "written empty\n"}
                        : std::vector<std::string>{})
            << c.levels;
        V back = Call("ds_list_create", {});
        Call("ds_list_read", {back, text});
        ASSERT_EQ(Call("ds_list_size", {back}).num(), 1) << c.levels;
        const QNValue* e = g_DsLists.Get((int)back.num())->GetEntry(0);
        // Thirty-one steps from the outermost array lead to the thirty-second, the last one
        // written with its content in all three cases.
        for (int depth = 0; depth < 31; ++depth) {
            ASSERT_EQ(e->kind, (uint32_t)VALUE_ARRAY) << c.levels << " " << depth;
            e = &e->arr->m_pRows[0].values[0];
        }
        ASSERT_EQ(e->kind, (uint32_t)VALUE_ARRAY) << c.levels;
        const QNValue* inner = &e->arr->m_pRows[0].values[0]; // the thirty-third level
        if (c.cut) {
            ASSERT_EQ(inner->kind, (uint32_t)VALUE_ARRAY) << c.levels;
            // An empty array may come back without any storage or with zero rows. Both are
            // accepted.
            EXPECT_EQ(inner->arr ? inner->arr->m_rowCount : 0, 0) << c.levels;
        } else {
            EXPECT_EQ(inner->val, 7) << c.levels;
        }
    }
}

// One long string held in several places is written in full at each; past 32 MB of strings (64 MB of text) the
// later strings are written empty, the console says so once, and the text still reads back, first copy whole.
TEST_F(DsText, OneLongStringHeldManyTimesWritesABoundedText) {
    // The length is 2^24 + 1 bytes. One copy fits, but two make 33554434, just 2 over the limit of
    // 33554432, so it is the second copy that gets dropped.
    const std::string half((size_t(1) << 24) + 1, 's');
    V l = Call("ds_list_create", {});
    V text(half.c_str());
    Call("ds_list_add", {l, text, text});
    V written = Call("ds_list_write", {l});
    const char* hex = QNValue_GetCString(written.p());
    ASSERT_NE(hex, nullptr);
    // Counted in bytes and doubled for hex digits: 8 for the header and count, 8 for the kind and
    // length of each of the two entries, and the text itself once. The dropped string keeps its
    // entry with a length of 0.
    EXPECT_EQ(std::strlen(hex), 2 * (8 + 2 * 8 + half.size()));
    EXPECT_EQ(Capture::Lines(), (std::vector<std::string>{"Data structure text: its strings pass 33554432 bytes; "
                                                          "the later strings are written empty\n"}));
    V back = Call("ds_list_create", {});
    Call("ds_list_read", {back, written});
    ASSERT_EQ(Call("ds_list_size", {back}).num(), 2);
    const char* first = QNValue_GetCString(g_DsLists.Get((int)back.num())->GetEntry(0));
    const char* second = QNValue_GetCString(g_DsLists.Get((int)back.num())->GetEntry(1));
    // An empty string may be given back as a null pointer, which strlen can't take, so null counts
    // as length 0.
    EXPECT_EQ(first ? std::strlen(first) : 0, half.size());
    EXPECT_EQ(second ? std::strlen(second) : 0, 0u);
    // Strings that fit are written whole, without a line.
    Capture::Lines().clear();
    CDS_List two;
    two.Add(V("ab").p());
    two.Add(V("ab").p());
    EXPECT_EQ(two.WriteText(), "2E01000002000000" "0100000002000000" "6162" "0100000002000000" "6162");
    EXPECT_TRUE(Capture::Lines().empty());
}

TEST_F(DsText, QueueTextKeepsHeadTailAndEveryCell) {
    CDS_Queue q, back;
    q.Enqueue(V(1).p());
    q.Enqueue(V(2).p());
    q.Dequeue();
    std::string text = q.WriteText();
    // Skips the 8 digits of the header and takes the three words after it. The removed first entry
    // isn't squeezed out: the head stays at 1, so the queue reads back with the same positions.
    EXPECT_EQ(text.substr(8, 24), "020000000100000010000000"); // tail 2, head 1, 16 slots
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    EXPECT_EQ(back.Head()->val, 2);
    EXPECT_EQ(back.Size(), 1);
    EXPECT_EQ(back.WriteText(), text);
    // Positions outside the cells are refused.
    EXPECT_FALSE(back.ReadText("CA000000050000000100000002000000", false));
    EXPECT_EQ(back.Head()->val, 2);
}

TEST_F(DsText, OldHeadersLegacyTriplesAndUnsupportedKinds) {
    CDS_List l;
    // Old header 301: an entry of kind 7 reads as the int32 0 and consumes nothing.
    ASSERT_TRUE(l.ReadText("2D010000" "02000000" "07000000" "00000000" "000000000000F03F", false));
    ASSERT_EQ(l.Size(), 2);
    EXPECT_EQ(l.GetEntry(0)->kind, (uint32_t)VALUE_INT32);
    EXPECT_EQ(l.GetEntry(0)->v32, 0);
    // The entry before took only its kind word, so the zero word after it is the kind of this
    // entry and the eight bytes that follow are its value.
    EXPECT_EQ(l.GetEntry(1)->val, 1);
    // Legacy triples (kind, real, text).
    CDS_List t;
    // Each triple carries all its fields whatever the kind: the number 1 is followed by a text
    // length of 0, and the string hi is preceded by eight unused bytes for the number.
    ASSERT_TRUE(t.ReadText("2E0100000200000000000000000000000000F03F00000000010000000000000000000000020000006869", true));
    ASSERT_EQ(t.Size(), 2);
    EXPECT_EQ(t.GetEntry(0)->val, 1);
    EXPECT_STREQ(QNValue_GetCString(t.GetEntry(1)), "hi");

    // A marked entry is written as its bare kind word and reads back as undefined.
    CDS_List outer;
    V inner = Call("ds_list_create", {});
    outer.Add(inner.p());
    outer.GetEntry(0)->kind |= DS_MARK_LIST;
    outer.Add(V(3).p());
    std::string text = outer.WriteText();
    // The mark is bit 30, 1073741824, which appears as 00000040 with the low byte first. Nothing
    // is written after that word, so the reader can go straight on to the 3.
    EXPECT_EQ(text, "2E010000" "02000000" "00000040" "00000000" "0000000000000840");
    EXPECT_EQ(Capture::Lines().back(), "Attempting to WriteValue for unsupported type 1073741824\n");
    CDS_List back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    EXPECT_EQ(back.GetEntry(0)->kind, (uint32_t)VALUE_UNDEFINED);
    EXPECT_EQ(back.GetEntry(1)->val, 3);
    // The mark comes off before the list leaves scope, so it is torn down holding a plain number
    // again.
    outer.GetEntry(0)->kind = VALUE_REAL;
}

TEST_F(DsText, MapTextsCurrentAndLegacy) {
    CDS_Map m;
    // The legacy form lists entries as type, key and value, split by colons and ended by commas.
    // Type 3 has text for both, type 0 numbers for both, and type 1 a text key with a number.
    // Texts are hex bytes, so 61 is a. Numbers start with the high byte, unlike in the current
    // form.
    ASSERT_TRUE(m.ReadText("3:61:62,", false));
    EXPECT_STREQ(QNValue_GetCString(&m.Find(V("a").p())->value), "b");
    ASSERT_TRUE(m.ReadText("0:3FF0000000000000:4000000000000000", false));
    EXPECT_EQ(m.Size(), 1);
    EXPECT_EQ(m.Find(V(1).p())->value.val, 2);
    ASSERT_TRUE(m.ReadText("1:61:4014000000000000,1:61:4000,", false)); // repeated keys kept, first wins
    // Both entries with the key a are kept, which Add would refuse. A lookup finds the first, with
    // the value 5.
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(m.Find(V("a").p())->value.val, 5);
    EXPECT_FALSE(m.ReadText("2E01000000000000", false)); // not a map: emptied anyway
    EXPECT_EQ(m.Size(), 0);
    ASSERT_TRUE(m.ReadText("9201000001000000010000000100000061000000000000000000001440", false));
    EXPECT_EQ(m.Find(V("a").p())->value.val, 5);
}

TEST_F(DsText, BuiltinsWriteAndReadWithTheLegacyFlag) {
    V l = Call("ds_list_create", {});
    Call("ds_list_add", {l, V(1), V("two"), V(3)});
    V text = Call("ds_list_write", {l});
    EXPECT_EQ(text.kind(), (uint32_t)VALUE_STRING);
    V other = Call("ds_list_create", {});
    // The id comes first and the text second. Writing the target again must give the same text,
    // which shows that all three entries came across.
    Call("ds_list_read", {other, text});
    EXPECT_EQ(Call("ds_list_write", {other}).str(), text.str());
    // The third argument selects legacy triples only when it is given and above 0.
    const char* triples = "2E0100000200000000000000000000000000F03F00000000010000000000000000000000020000006869";
    // The flag may be a real or a bool; both switch to the triples.
    for (V flag : {V(1), V::Bool(true)}) {
        Call("ds_list_read", {other, V(triples), flag});
        EXPECT_EQ(Call("ds_list_size", {other}).num(), 2);
        EXPECT_EQ(Call("ds_list_find_value", {other, V(1)}).str(), "hi");
    }
    // A flag of 0 reads the current form, just as leaving it out does.
    Call("ds_list_read", {other, text, V(0)});
    EXPECT_EQ(Call("ds_list_write", {other}).str(), text.str());
}

// Deterministic fuzz: mutated and random texts for every reader never fault (run under the sanitizers).
TEST_F(DsText, ReadersSurviveMutatedTexts) {
    CDS_List l;
    l.Add(V(1).p());
    l.Add(V("abc").p());
    l.Add(V::I64(5).p());
    CDS_Grid g(3, 2);
    g.SetCell(1, 1, V("x").p());
    CDS_Map m;
    m.Add(V("k").p(), V(2).p());
    m.Add(V(3).p(), V("v").p());
    CDS_Queue q;
    q.Enqueue(V(1).p());
    q.Enqueue(V("z").p());
    CDS_Stack s;
    s.Push(V(4).p());
    CDS_Priority p;
    p.Add(V("a").p(), V(1).p());
    // One written text for each structure, then hand-made ones: legacy map entries with shortened
    // numbers, an old list header and a list holding an array.
    std::vector<std::string> seeds = {l.WriteText(), g.WriteText(), m.WriteText(), q.WriteText(),
                                      s.WriteText(), p.WriteText(), "1:61:4014,0:3FF:", "2D0100000100000002000000",
                                      "2E010000010000000200000002000000010000000100000000000000000000000000F03F"};
    const char hex[] = "0123456789ABCDEFxyz:,";
    // The fixed start makes each run repeat the same edits, so a failure can be reached again.
    uint32_t state = 12345;
    auto rnd = [&]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so the lowest 8 are dropped.
        return state >> 8;
    };
    // The targets live across all rounds, so most reads land on structures that already hold
    // something and have to replace or release it.
    CDS_List rl;
    CDS_Grid rg(1, 1);
    CDS_Map rm;
    CDS_Queue rq;
    CDS_Stack rs;
    CDS_Priority rp;
    for (int round = 0; round < 4000; ++round) {
        std::string t = seeds[rnd() % seeds.size()];
        int edits = 1 + (int)(rnd() % 6);
        // Erasing can use up the whole text, and a remainder by its size would then divide by
        // zero.
        for (int e = 0; e < edits && !t.empty(); ++e) {
            size_t at = rnd() % t.size();
            switch (rnd() % 4) {
            // The alphabet includes letters outside hex and the two separators. The size is
            // reduced by one to leave out the terminating zero.
            case 0: t[at] = hex[rnd() % (sizeof hex - 1)]; break;
            case 1: t.erase(at, 1 + rnd() % 8); break;
            case 2: t.insert(at, 1, hex[rnd() % 16]); break;
            // When it lands on a word, this reads as 2147483647 with the low byte first, so a
            // reader that trusted it as a count would try to reserve far too much.
            default: t.replace(at, std::min<size_t>(8, t.size() - at), "FFFFFF7F"); break; // huge counts
            }
        }
        bool legacy = rnd() % 4 == 0;
        // Each text goes to all six readers, so every one of them also meets headers meant for
        // other structures.
        rl.ReadText(t.c_str(), legacy);
        rg.ReadText(t.c_str(), legacy);
        rm.ReadText(t.c_str(), legacy);
        rq.ReadText(t.c_str(), legacy);
        rs.ReadText(t.c_str(), legacy);
        rp.ReadText(t.c_str(), legacy);
        if (round % 16 == 0) {
            // The builtins take the same texts, with and without the legacy flag.
            static const char* readers[] = {"ds_list_read", "ds_grid_read", "ds_map_read",
                                            "ds_queue_read", "ds_stack_read", "ds_priority_read"};
            static const char* makers[] = {"ds_list_create", "ds_grid_create", "ds_map_create",
                                           "ds_queue_create", "ds_stack_create", "ds_priority_create"};
            size_t k = rnd() % 6;
            // Index 1 is the grid, the only maker here that needs a size.
            V id = k == 1 ? Call(makers[k], {V(1), V(1)}) : Call(makers[k], {});
            if (legacy) Call(readers[k], {id, V(t.c_str()), V(1)});
            else Call(readers[k], {id, V(t.c_str())});
        }
        // Whatever was read must write and copy without fault.
        rl.WriteText();
        rg.WriteText();
        rq.WriteText();
        // Walks whatever head and tail were read until the queue reports that it is empty, which
        // also fails to end if the positions are inconsistent.
        while (rq.Dequeue()) {
        }
    }
    // No result is compared in the loop: reaching this point without a fault is the whole check.
    SUCCEED();
}

} // namespace
