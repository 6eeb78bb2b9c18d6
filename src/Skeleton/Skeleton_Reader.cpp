// The skeleton JSON reader: a skeleton file's text to SkeletonData, attachments made through an atlas loader.
// The first problem ends the read with a message; nothing read from the file is trusted as an index before it
// has been checked.
#include "Skeleton/Skeleton_Runtime.h"
#include "Base/Base_Common.h"
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Skeleton {

namespace {

// Moves the pointers into a larger block and frees the old one; the objects themselves stay where
// they are. Called with a null array and a count of 0, it is a plain allocation.
template <typename T> T** GrowArray(T** array, int count, int capacity) {
    auto** out = static_cast<T**>(AllocateZeroed(capacity > 0 ? capacity : 1, sizeof(T*), __FILE__, __LINE__));
    if (count) std::memcpy(out, array, count * sizeof(T*));
    Free(array);
    return out;
}

bool IsArray(const Json* j) { return j && j->type == JsonArray; }
bool IsObject(const Json* j) { return j && j->type == JsonObject; }
// JSON true and false pass as numbers, so flags may be written either way.
bool IsNumber(const Json* j) { return j && (j->type == JsonNumber || j->type == JsonTrue || j->type == JsonFalse); }

const char* const kMissing = "Missing or invalid key: ";

// The first bone and the first slot of each name, as the data's own lookups find them, without walking the lists
// for every name a file mentions (a file may hold many thousands of bones).
struct Names {
    // The keys are views of the names stored in the data, not copies, so the data must live as
    // long as the maps. Adding a name that is already there changes nothing, which is how the
    // first one wins.
    std::unordered_map<std::string_view, BoneData*> bones;
    std::unordered_map<std::string_view, SlotData*> slots;

    void Add(BoneData* b) { if (b->name) bones.emplace(b->name, b); }
    void Add(SlotData* s) { if (s->name) slots.emplace(s->name, s); }
    // Indexes data that is already complete. While a file is being read, the reader adds each bone
    // and slot as it is made.
    void Fill(const SkeletonData* data) {
        for (int i = 0; i < data->bonesCount; ++i) Add(data->bones[i]);
        for (int i = 0; i < data->slotsCount; ++i) Add(data->slots[i]);
    }
    BoneData* Bone(const char* name) const {
        auto it = name ? bones.find(name) : bones.end();
        return it == bones.end() ? nullptr : it->second;
    }
    // A missing or null name gives -1, which callers must test before using it as an index.
    int BoneIndex(const char* name) const {
        BoneData* b = Bone(name);
        return b ? b->index : -1;
    }
    SlotData* Slot(const char* name) const {
        auto it = name ? slots.find(name) : slots.end();
        return it == slots.end() ? nullptr : it->second;
    }
    int SlotIndex(const char* name) const {
        SlotData* s = Slot(name);
        return s ? s->index : -1;
    }
};

// The context of one read: the failure path frees the tree and the data built so far.
struct Read {
    SkeletonJson* reader;
    Json* root;
    SkeletonData* data;

    // Returns false so that a caller can report and leave in one statement. The detail may point
    // into the JSON tree, which is freed last, but not into the data, which goes first.
    bool Fail(const char* message, const char* detail) {
        SkeletonData_Dispose(data);
        data = nullptr;
        SkeletonJson_SetError(reader, root, message, detail);
        root = nullptr;
        return false;
    }
};

// Sets how a frame runs into the next: "stepped", or an array of four curve numbers. A frame
// without a curve, or with one of another form, keeps what the timeline was created with.
bool ReadCurve(Timeline* t, Json* frame, int index) {
    Json* curve = JsonGetItem(frame, "curve");
    if (!curve) return true;
    if (curve->type == JsonString && curve->valueString && std::strcmp(curve->valueString, "stepped") == 0) {
        Timeline_SetStepped(t, index);
    } else if (IsArray(curve) && curve->size >= 4) {
        Json* c = curve->child;
        float v[4];
        // The size was checked, so four elements exist to walk through.
        for (int i = 0; i < 4; ++i, c = c->next) v[i] = c->valueFloat;
        Timeline_SetCurve(t, index, v[0], v[1], v[2], v[3]);
    }
    return true;
}

// Reads one animation. An error is only noted here, as copied text; ReadAnimation reports it,
// because the tree and the data belong to its caller.
struct AnimationReader {
    Read& r;
    Animation* animation;
    SkeletonData* data;
    const Names& names;
    std::string error, detail;

    bool Fail(const char* message, const char* name) {
        error = message;
        detail = name ? name : "";
        return false;
    }

    // The animation takes over the timeline, so disposing the animation covers the ones added so
    // far.
    void Add(Timeline* t) {
        if (animation->timelinesCount == animation->timelinesCapacity) {
            int capacity = animation->timelinesCapacity > 0 ? animation->timelinesCapacity * 2 : 8;
            animation->timelines = GrowArray(animation->timelines, animation->timelinesCount, capacity);
            animation->timelinesCapacity = capacity;
        }
        animation->timelines[animation->timelinesCount++] = t;
        // The duration is the latest last frame among the timelines.
        float last = Timeline_LastTime(t);
        if (last > animation->duration) animation->duration = last;
    }

    // A timeline of the kind with one frame per element of the array; values read by fill.
    template <typename Fill> bool Keyed(int kind, Json* frames, int index, Fill fill) {
        // Anything other than an array gives a timeline without frames.
        int count = IsArray(frames) ? frames->size : 0;
        Timeline* t = Timeline_Create(kind, count);
        t->index = index;
        int i = 0;
        for (Json* f = IsArray(frames) ? frames->child : nullptr; f; f = f->next, ++i) {
            // Frames lie one after another, with the time first and the kind's own values behind
            // it. At 3 floats per frame, frame 2 starts at float 6.
            float* values = t->frames + i * t->valuesPerFrame;
            values[0] = JsonGetFloat(f, "time", 0);
            if (!fill(t, f, i, values)) {
                // The timeline has not been added to the animation yet, so nothing else would free
                // it.
                Timeline_Dispose(t);
                return false;
            }
            // Not each kind has curves; without them a frame's "curve" is ignored.
            if (t->curves) ReadCurve(t, f, i);
        }
        Add(t);
        return true;
    }

    bool Slots(Json* slots) {
        // A missing section has no children to walk and succeeds. The other readers here work the
        // same way.
        for (Json* slotMap = slots ? slots->child : nullptr; slotMap; slotMap = slotMap->next) {
            int slotIndex = names.SlotIndex(slotMap->name);
            if (slotIndex < 0) return Fail("Slot not found: ", slotMap->name);
            for (Json* tm = slotMap->child; tm; tm = tm->next) {
                if (tm->name && std::strcmp(tm->name, "color") == 0) {
                    bool ok = Keyed(TIMELINE_COLOR, tm, slotIndex, [&](Timeline*, Json* f, int, float* v) {
                        Json* c = JsonGetItem(f, "color");
                        if (!c || c->type != JsonString) return Fail(kMissing, "color");
                        // The four channels follow the time, in v[1] to v[4]. A malformed text
                        // gives -1 for a channel and does not fail the read.
                        for (int ch = 0; ch < 4; ++ch) v[1 + ch] = SkeletonJson_ColorChannel(c->valueString, ch);
                        return true;
                    });
                    if (!ok) return false;
                } else if (tm->name && std::strcmp(tm->name, "attachment") == 0) {
                    bool ok = Keyed(TIMELINE_ATTACHMENT, tm, slotIndex, [&](Timeline* t, Json* f, int i, float*) {
                        Json* n = JsonGetItem(f, "name");
                        if (!n) return Fail(kMissing, "name");
                        // The key must be present, but its value may be null: any value that is
                        // not a string stores no name for that frame.
                        t->attachmentNames[i] = n->type == JsonString ? CopyText(n->valueString) : nullptr;
                        return true;
                    });
                    if (!ok) return false;
                } else {
                    return Fail("Invalid timeline type for a slot: ", tm->name);
                }
            }
        }
        return true;
    }

    bool Bones(Json* bones) {
        for (Json* boneMap = bones ? bones->child : nullptr; boneMap; boneMap = boneMap->next) {
            int boneIndex = names.BoneIndex(boneMap->name);
            if (boneIndex < 0) return Fail("Bone not found: ", boneMap->name);
            for (Json* tm = boneMap->child; tm; tm = tm->next) {
                const char* n = tm->name ? tm->name : "";
                if (std::strcmp(n, "rotate") == 0) {
                    // The result can be ignored, because this fill has no way to fail. The same
                    // goes for the other calls here that drop it.
                    Keyed(TIMELINE_ROTATE, tm, boneIndex, [](Timeline*, Json* f, int, float* v) {
                        v[1] = JsonGetFloat(f, "angle", 0);
                        return true;
                    });
                } else if (std::strcmp(n, "translate") == 0 || std::strcmp(n, "scale") == 0 ||
                           std::strcmp(n, "shear") == 0) {
                    // The second letter tells the three names apart: r in translate, c in scale, h
                    // in shear.
                    int kind = n[1] == 'r' ? TIMELINE_TRANSLATE : (n[1] == 'c' ? TIMELINE_SCALE : TIMELINE_SHEAR);
                    Keyed(kind, tm, boneIndex, [](Timeline*, Json* f, int, float* v) {
                        v[1] = JsonGetFloat(f, "x", 0);
                        v[2] = JsonGetFloat(f, "y", 0);
                        return true;
                    });
                } else {
                    return Fail("Invalid timeline type for a bone: ", tm->name);
                }
            }
        }
        return true;
    }

    template <typename T> static int IndexOf(T* const* items, int count, const char* name) {
        for (int i = 0; i < count; ++i)
            if (name && std::strcmp(items[i]->name, name) == 0) return i;
        return 0;
    }

    bool Ik(Json* ik) {
        for (Json* m = ik ? ik->child : nullptr; m; m = m->next) {
            int index = IndexOf(data->ikConstraints, data->ikConstraintsCount, m->name);
            Keyed(TIMELINE_IK, m, index, [](Timeline*, Json* f, int, float* v) {
                v[1] = JsonGetFloat(f, "mix", 1);
                // The flag becomes a direction of 1 or -1, as in the constraint's own data. If the
                // key is missing it is 1.
                v[2] = JsonGetInt(f, "bendPositive", 1) ? 1.0f : -1.0f;
                return true;
            });
        }
        return true;
    }

    bool Transform(Json* transform) {
        for (Json* m = transform ? transform->child : nullptr; m; m = m->next) {
            int index = IndexOf(data->transformConstraints, data->transformConstraintsCount, m->name);
            Keyed(TIMELINE_TRANSFORM, m, index, [](Timeline*, Json* f, int, float* v) {
                // A mix left out of the frame means full effect.
                v[1] = JsonGetFloat(f, "rotateMix", 1);
                v[2] = JsonGetFloat(f, "translateMix", 1);
                v[3] = JsonGetFloat(f, "scaleMix", 1);
                v[4] = JsonGetFloat(f, "shearMix", 1);
                return true;
            });
        }
        return true;
    }

    bool Paths(Json* paths) {
        for (Json* m = paths ? paths->child : nullptr; m; m = m->next) {
            // This lookup proves that the name exists, so the index found on the next line belongs
            // to a real constraint.
            PathConstraintData* pc = SkeletonData_FindPathConstraint(data, m->name);
            if (!pc) return Fail("Path constraint not found: ", m->name);
            int index = IndexOf(data->pathConstraints, data->pathConstraintsCount, m->name);
            for (Json* tm = m->child; tm; tm = tm->next) {
                const char* n = tm->name ? tm->name : "";
                // Timeline names other than position, spacing and mix are passed over here,
                // whereas for slots and bones an unknown name is an error.
                if (std::strcmp(n, "position") == 0 || std::strcmp(n, "spacing") == 0) {
                    // Captured by value, so one fill serves both kinds and reads the key that
                    // matches.
                    bool position = n[0] == 'p';
                    Keyed(position ? TIMELINE_PATH_POSITION : TIMELINE_PATH_SPACING, tm, index,
                          [position](Timeline*, Json* f, int, float* v) {
                              v[1] = JsonGetFloat(f, position ? "position" : "spacing", 0);
                              return true;
                          });
                } else if (std::strcmp(n, "mix") == 0) {
                    Keyed(TIMELINE_PATH_MIX, tm, index, [](Timeline*, Json* f, int, float* v) {
                        v[1] = JsonGetFloat(f, "rotateMix", 1);
                        v[2] = JsonGetFloat(f, "translateMix", 1);
                        return true;
                    });
                }
            }
        }
        return true;
    }

    bool Deform(Json* deform) {
        for (Json* skinMap = deform ? deform->child : nullptr; skinMap; skinMap = skinMap->next) {
            Skin* skin = SkeletonData_FindSkin(data, skinMap->name);
            if (!skin) return Fail("Skin not found: ", skinMap->name);
            for (Json* slotMap = skinMap->child; slotMap; slotMap = slotMap->next) {
                int slotIndex = names.SlotIndex(slotMap->name);
                if (slotIndex < 0) return Fail("Slot not found: ", slotMap->name);
                for (Json* tm = slotMap->child; tm; tm = tm->next) {
                    Attachment* a = Skin_GetAttachment(skin, slotIndex, tm->name);
                    // Has to pass before the cast below, which treats the attachment as one with
                    // vertices.
                    if (!Attachment_HasVertices(a)) return Fail("Attachment not found: ", tm->name);
                    auto* va = reinterpret_cast<VertexAttachment*>(a);
                    bool weighted = va->bones != nullptr;
                    // Weighted vertices are stored as x, y and weight, and only x and y can be
                    // deformed: 30 stored floats give 20 deform values. Unweighted ones are plain
                    // x and y pairs, so each value counts.
                    int n = weighted ? va->verticesCount / 3 * 2 : va->verticesCount;
                    Keyed(TIMELINE_DEFORM, tm, slotIndex, [&](Timeline* t, Json* f, int i, float*) {
                        t->attachment = a;
                        t->frameVerticesCount = n;
                        float* out = static_cast<float*>(AllocateZeroed(n > 0 ? n : 1, sizeof(float), __FILE__, __LINE__));
                        t->frameVertices[i] = out;
                        Json* vertices = JsonGetItem(f, "vertices");
                        if (!vertices) {
                            // A frame without "vertices" means the undeformed shape: a copy of the
                            // attachment's vertices if unweighted, and zero offsets if weighted.
                            if (!weighted && n > 0 && va->vertices) std::memcpy(out, va->vertices, n * sizeof(float));
                            return true;
                        }
                        // Counted wide: an offset near the integer limit only places values past the end.
                        int64_t v = JsonGetInt(f, "offset", 0);
                        // Values go in from the offset onward and the rest stay 0. Three values at
                        // offset 4 fill places 4 to 6 and leave the others unchanged by this
                        // frame. Values that fall outside the range are dropped.
                        for (Json* c = IsArray(vertices) ? vertices->child : nullptr; c; c = c->next, ++v)
                            if (v >= 0 && v < n) out[v] = c->valueFloat;
                        // The file holds differences from the setup shape. For unweighted vertices
                        // they are turned into full positions here, while weighted ones stay as
                        // differences.
                        if (!weighted && va->vertices)
                            for (int k = 0; k < n; ++k) out[k] += va->vertices[k];
                        return true;
                    });
                }
            }
        }
        return true;
    }

    // The file lists only the slots that move, each with an offset from its own index. The full
    // order for each frame is worked out from that.
    bool DrawOrder(Json* drawOrder) {
        int slotsCount = data->slotsCount;
        return Keyed(TIMELINE_DRAW_ORDER, drawOrder, 0, [&](Timeline* t, Json* f, int i, float*) {
            t->slotsCount = slotsCount;
            Json* offsets = JsonGetItem(f, "offsets");
            // Without offsets no order is stored for the frame, and its entry stays as the
            // timeline created it.
            if (!offsets) return true;
            // order maps a place to a slot index, with -1 for a place still free. The slots that
            // do not move are collected in unchanged, in ascending order.
            std::vector<int> order(slotsCount, -1), unchanged;
            int original = 0;
            for (Json* o = IsArray(offsets) ? offsets->child : nullptr; o; o = o->next) {
                const char* slotName = JsonGetString(o, "slot", nullptr);
                int slotIndex = names.SlotIndex(slotName);
                if (slotIndex < 0) return Fail("Slot not found: ", slotName);
                // Offsets must be listed by ascending slot index, since original only moves
                // forward.
                if (slotIndex < original) return Fail("Invalid draw order offset for slot: ", slotName);
                while (original != slotIndex) unchanged.push_back(original++);
                // Counted wide: an offset near the integer limits only points past the slots.
                int64_t to = (int64_t)original + JsonGetInt(o, "offset", 0);
                // The place must exist, and no earlier slot may have taken it.
                if (to < 0 || to >= slotsCount || order[to] != -1)
                    return Fail("Invalid draw order offset for slot: ", slotName);
                order[to] = original++;
            }
            while (original < slotsCount) unchanged.push_back(original++);
            // The free places are filled from the back, so the unmoved slots keep their order.
            // With 4 slots and slot 0 moved by 2, place 2 holds slot 0, the others wait as 1, 2,
            // 3, and the result is 1, 2, 0, 3.
            for (int k = slotsCount - 1; k >= 0; --k) {
                if (order[k] != -1) continue;
                if (unchanged.empty()) return Fail("Invalid draw order offset for slot: ", "");
                order[k] = unchanged.back();
                unchanged.pop_back();
            }
            // The vector ends with this call, so the timeline gets a copy of its own.
            int* stored = static_cast<int*>(AllocateZeroed(slotsCount > 0 ? slotsCount : 1, sizeof(int), __FILE__, __LINE__));
            if (slotsCount) std::memcpy(stored, order.data(), slotsCount * sizeof(int));
            t->drawOrders[i] = stored;
            return true;
        });
    }

    bool Events(Json* events) {
        return Keyed(TIMELINE_EVENT, events, 0, [&](Timeline* t, Json* f, int i, float* v) {
            const char* name = JsonGetString(f, "name", nullptr);
            EventData* ed = SkeletonData_FindEvent(data, name);
            if (!ed) return Fail("Event not found: ", name);
            // Keyed has already put the frame's time in v[0].
            Event* e = Event_Create(ed, v[0]);
            // Values missing from the frame fall back to those of the event's definition.
            e->intValue = JsonGetInt(f, "int", ed->intValue);
            e->floatValue = JsonGetFloat(f, "float", ed->floatValue);
            const char* s = JsonGetString(f, "string", ed->stringValue);
            // The text belongs to the tree or to the definition, so the event takes a copy.
            e->stringValue = CopyText(s);
            t->events[i] = e;
            return true;
        });
    }
};

// Declared ahead because SkeletonReader calls it before its definition further down.
Animation* ReadAnimation(SkeletonJson* self, Json* map, SkeletonData* data, const Names& names);

// Reads the sections of a file into the data one by one. The order matters, as each section looks
// up names that earlier ones have added. After a false result the tree and the data are already
// freed.
struct SkeletonReader {
    Read r;
    Names names;

    bool Fail(const char* message, const char* detail) { return r.Fail(message, detail); }

    BoneData* Bone(const char* name) { return names.Bone(name); }

    bool Bones() {
        Json* bones = JsonGetItem(r.root, "bones");
        if (!IsArray(bones)) return Fail(kMissing, "bones");
        SkeletonData* d = r.data;
        // Sized for the whole list at once, so the loop can append without checking the capacity.
        d->bones = GrowArray<BoneData>(nullptr, 0, bones->size);
        for (Json* b = bones->child; b; b = b->next) {
            const char* name = JsonGetString(b, "name", nullptr);
            if (!name) return Fail(kMissing, "name");
            BoneData* parent = nullptr;
            if (Json* p = JsonGetItem(b, "parent")) {
                // Only bones read so far can be found, so a parent always precedes its children
                // and no cycle can form. Skeleton_Create depends on that order.
                parent = Bone(p->valueString);
                if (!parent) return Fail("Parent bone not found: ", p->valueString);
            }
            // The index equals the place in the list; constraints, timelines and weighted vertices
            // refer to bones by it.
            BoneData* bone = BoneData_Create(d->bonesCount, name, parent);
            // Stored in the data at once, so that a later failure frees it along with everything
            // else.
            d->bones[d->bonesCount++] = bone;
            names.Add(bone);
            bone->length = JsonGetFloat(b, "length", 0);
            bone->x = JsonGetFloat(b, "x", 0);
            bone->y = JsonGetFloat(b, "y", 0);
            bone->rotation = JsonGetFloat(b, "rotation", 0);
            bone->scaleX = JsonGetFloat(b, "scaleX", 1);
            bone->scaleY = JsonGetFloat(b, "scaleY", 1);
            bone->shearX = JsonGetFloat(b, "shearX", 0);
            bone->shearY = JsonGetFloat(b, "shearY", 0);
            bone->inheritRotation = JsonGetInt(b, "inheritRotation", 1);
            bone->inheritScale = JsonGetInt(b, "inheritScale", 1);
        }
        return true;
    }

    bool Slots() {
        Json* slots = JsonGetItem(r.root, "slots");
        // Slots are optional, while a file without bones is refused.
        if (!slots) return true;
        SkeletonData* d = r.data;
        d->slots = GrowArray<SlotData>(nullptr, 0, slots->size);
        for (Json* s = slots->child; s; s = s->next) {
            const char* boneName = JsonGetString(s, "bone", nullptr);
            BoneData* bone = Bone(boneName);
            // A slot without a known bone is refused, since Skeleton_Create follows this pointer
            // without a check.
            if (!bone) return Fail("Slot bone not found: ", boneName);
            const char* name = JsonGetString(s, "name", nullptr);
            if (!name) return Fail(kMissing, "name");
            SlotData* slot = SlotData_Create(d->slotsCount, name, bone);
            d->slots[d->slotsCount++] = slot;
            names.Add(slot);
            if (Json* c = JsonGetItem(s, "color")) {
                // A malformed colour gives -1 for a channel instead of an error.
                slot->r = SkeletonJson_ColorChannel(c->valueString, 0);
                slot->g = SkeletonJson_ColorChannel(c->valueString, 1);
                slot->b = SkeletonJson_ColorChannel(c->valueString, 2);
                slot->a = SkeletonJson_ColorChannel(c->valueString, 3);
            }
            if (Json* a = JsonGetItem(s, "attachment")) SlotData_SetAttachmentName(slot, a->valueString);
            // A missing or unknown blend leaves the mode as SlotData_Create set it.
            const char* blend = JsonGetString(s, "blend", nullptr);
            if (blend && !std::strcmp(blend, "additive")) slot->blendMode = 1;
            else if (blend && !std::strcmp(blend, "multiply")) slot->blendMode = 2;
            else if (blend && !std::strcmp(blend, "screen")) slot->blendMode = 3;
        }
        return true;
    }

    // Bone names of a constraint, each checked.
    bool ConstraintBones(Json* c, const char* missing, int& count, BoneData**& out) {
        Json* bones = JsonGetItem(c, "bones");
        // At least one bone is required, so code that uses a constraint's first bone can count on
        // it.
        if (!IsArray(bones) || bones->size < 1) return Fail(kMissing, "bones");
        out = GrowArray<BoneData>(nullptr, 0, bones->size);
        for (Json* b = bones->child; b; b = b->next) {
            BoneData* bone = Bone(b->valueString);
            if (!bone) return Fail(missing, b->valueString);
            // The count refers to the field in the data and grows with each bone, so at a failure
            // it covers exactly the entries already filled.
            out[count++] = bone;
        }
        return true;
    }

    bool Ik() {
        Json* ik = JsonGetItem(r.root, "ik");
        if (!ik) return true;
        SkeletonData* d = r.data;
        d->ikConstraints = GrowArray<IkConstraintData>(nullptr, 0, ik->size);
        for (Json* c = ik->child; c; c = c->next) {
            IkConstraintData* data = IkConstraintData_Create(JsonGetString(c, "name", nullptr));
            // Added before its fields are checked: Fail disposes only what the data can reach.
            d->ikConstraints[d->ikConstraintsCount++] = data;
            if (!data->name) return Fail(kMissing, "name");
            if (!ConstraintBones(c, "IK bone not found: ", data->bonesCount, data->bones)) return false;
            const char* target = JsonGetString(c, "target", nullptr);
            data->target = Bone(target);
            if (!data->target) return Fail("Target bone not found: ", target);
            // Any value other than 0 bends in the positive direction, as does leaving the key out.
            data->bendDirection = JsonGetInt(c, "bendPositive", 1) ? 1 : -1;
            data->mix = JsonGetFloat(c, "mix", 1);
        }
        return true;
    }

    bool Transform() {
        Json* list = JsonGetItem(r.root, "transform");
        if (!list) return true;
        SkeletonData* d = r.data;
        // The steps follow those of the IK constraints: create, add to the data, then check the
        // name, bones and target.
        d->transformConstraints = GrowArray<TransformConstraintData>(nullptr, 0, list->size);
        for (Json* c = list->child; c; c = c->next) {
            TransformConstraintData* data = TransformConstraintData_Create(JsonGetString(c, "name", nullptr));
            d->transformConstraints[d->transformConstraintsCount++] = data;
            if (!data->name) return Fail(kMissing, "name");
            if (!ConstraintBones(c, "Transform bone not found: ", data->bonesCount, data->bones)) return false;
            const char* target = JsonGetString(c, "target", nullptr);
            data->target = Bone(target);
            if (!data->target) return Fail("Target bone not found: ", target);
            data->offsetRotation = JsonGetFloat(c, "rotation", 0);
            data->offsetX = JsonGetFloat(c, "x", 0);
            data->offsetY = JsonGetFloat(c, "y", 0);
            data->offsetScaleX = JsonGetFloat(c, "scaleX", 0);
            data->offsetScaleY = JsonGetFloat(c, "scaleY", 0);
            data->offsetShearY = JsonGetFloat(c, "shearY", 0);
            // Mixes left out mean full effect, and offsets left out mean none.
            data->rotateMix = JsonGetFloat(c, "rotateMix", 1);
            data->translateMix = JsonGetFloat(c, "translateMix", 1);
            data->scaleMix = JsonGetFloat(c, "scaleMix", 1);
            data->shearMix = JsonGetFloat(c, "shearMix", 1);
        }
        return true;
    }

    static bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

    bool Path() {
        Json* list = JsonGetItem(r.root, "path");
        if (!list) return true;
        SkeletonData* d = r.data;
        d->pathConstraints = GrowArray<PathConstraintData>(nullptr, 0, list->size);
        for (Json* c = list->child; c; c = c->next) {
            PathConstraintData* data = PathConstraintData_Create(JsonGetString(c, "name", nullptr));
            d->pathConstraints[d->pathConstraintsCount++] = data;
            if (!data->name) return Fail(kMissing, "name");
            if (!ConstraintBones(c, "Path bone not found: ", data->bonesCount, data->bones)) return false;
            const char* target = JsonGetString(c, "target", nullptr);
            // A path constraint aims at a slot, whose attachment supplies the path, and not at a
            // bone as the other constraints do.
            data->target = names.Slot(target);
            if (!data->target) return Fail("Target slot not found: ", target);
            const char* mode = JsonGetString(c, "positionMode", "percent");
            // Texts that match none of the names do not fail. The position mode then becomes
            // fixed, the spacing mode length and the rotate mode tangent.
            data->positionMode = Is(mode, "percent") ? POSITION_PERCENT : POSITION_FIXED;
            mode = JsonGetString(c, "spacingMode", "length");
            data->spacingMode = Is(mode, "fixed") ? SPACING_FIXED : Is(mode, "percent") ? SPACING_PERCENT : SPACING_LENGTH;
            mode = JsonGetString(c, "rotateMode", "tangent");
            data->rotateMode = Is(mode, "chain") ? ROTATE_CHAIN : Is(mode, "chainScale") ? ROTATE_CHAIN_SCALE : ROTATE_TANGENT;
            data->offsetRotation = JsonGetFloat(c, "rotation", 0);
            data->position = JsonGetFloat(c, "position", 0);
            data->spacing = JsonGetFloat(c, "spacing", 0);
            data->rotateMix = JsonGetFloat(c, "rotateMix", 1);
            data->translateMix = JsonGetFloat(c, "translateMix", 1);
        }
        return true;
    }

    // "vertices": verticesLength plain numbers, or weighted vertices (count, then bone, x, y, weight per bone) that
    // describe exactly verticesLength / 2 vertices over bones the data has.
    bool Vertices(Json* map, VertexAttachment* a, int verticesLength, const char* name) {
        Json* vertices = JsonGetItem(map, "vertices");
        if (!IsArray(vertices)) return Fail(kMissing, "vertices");
        // The length once placed in the world: x and y for each vertex, however many bones move
        // it.
        a->worldVerticesLength = verticesLength;
        std::vector<float> values;
        values.reserve(vertices->size);
        for (Json* v = vertices->child; v; v = v->next) {
            // Each element is checked before it is used, because the layout below depends on the
            // values themselves.
            if (!IsNumber(v)) return Fail("Invalid vertices: ", name);
            values.push_back(v->valueFloat);
        }
        int n = static_cast<int>(values.size());
        // The number of values alone tells the two forms apart: exactly one x and y per vertex
        // means unweighted.
        if (n == verticesLength) {
            a->verticesCount = n;
            a->vertices = static_cast<float*>(AllocateZeroed(n > 0 ? n : 1, sizeof(float), __FILE__, __LINE__));
            if (n) std::memcpy(a->vertices, values.data(), n * sizeof(float));
            return true;
        }
        std::vector<int> bones;
        std::vector<float> weights;
        int vertexCount = 0;
        for (int i = 0; i < n;) {
            float countValue = values[i++];
            // Written as a negated test so that NaN is refused as well. The upper limit ensures
            // that the four values of each bone are really there.
            if (!(countValue >= 0) || countValue > (n - i) / 4) return Fail("Invalid vertices: ", name);
            int boneCount = static_cast<int>(countValue);
            // Splits the list in two, counts with bone indices and x, y, weight triples. The
            // values 1, 3, 5, 6, 1 are one vertex on bone 3 and become bones {1, 3} and weights
            // {5, 6, 1}.
            bones.push_back(boneCount);
            for (int b = 0; b < boneCount; ++b, i += 4) {
                float boneValue = values[i];
                // Compared while still a float, so a huge value or NaN never reaches the
                // conversion to int.
                if (!(boneValue >= 0) || boneValue >= r.data->bonesCount) return Fail("Invalid vertices: ", name);
                bones.push_back(static_cast<int>(boneValue));
                weights.push_back(values[i + 1]);
                weights.push_back(values[i + 2]);
                weights.push_back(values[i + 3]);
            }
            ++vertexCount;
        }
        // The list must describe exactly the expected number of vertices, or the arrays of
        // coordinates and vertices would not match.
        if (vertexCount * 2 != verticesLength) return Fail("Invalid vertices: ", name);
        a->bonesCount = static_cast<int>(bones.size());
        a->bones = static_cast<int*>(AllocateZeroed(a->bonesCount > 0 ? a->bonesCount : 1, sizeof(int), __FILE__, __LINE__));
        if (a->bonesCount) std::memcpy(a->bones, bones.data(), bones.size() * sizeof(int));
        // Three floats for each bone of each vertex, which is why the deform timelines take two
        // thirds of this count.
        a->verticesCount = static_cast<int>(weights.size());
        a->vertices = static_cast<float*>(AllocateZeroed(a->verticesCount > 0 ? a->verticesCount : 1, sizeof(float), __FILE__, __LINE__));
        if (a->verticesCount) std::memcpy(a->vertices, weights.data(), weights.size() * sizeof(float));
        return true;
    }

    static void ReadColor(Json* map, float& r, float& g, float& b, float& a) {
        Json* c = JsonGetItem(map, "color");
        // Without a colour the values the attachment was created with remain.
        if (!c) return;
        r = SkeletonJson_ColorChannel(c->valueString, 0);
        g = SkeletonJson_ColorChannel(c->valueString, 1);
        b = SkeletonJson_ColorChannel(c->valueString, 2);
        a = SkeletonJson_ColorChannel(c->valueString, 3);
    }

    // Reads one attachment; out stays null when the loader skipped it.
    bool AttachmentOf(Skin* skin, int slotIndex, Json* map, const char* key, Attachment*& out) {
        out = nullptr;
        AttachmentLoader* loader = r.reader->loader;
        // The name falls back to the key in the skin, and the path falls back to the name.
        const char* name = JsonGetString(map, "name", key);
        if (!name) return Fail(kMissing, "name");
        const char* path = JsonGetString(map, "path", name);
        if (!path) return Fail(kMissing, "path");
        const char* typeName = JsonGetString(map, "type", "region");
        int type;
        if (Is(typeName, "region")) type = ATTACHMENT_REGION;
        else if (Is(typeName, "mesh")) type = ATTACHMENT_MESH;
        else if (Is(typeName, "linkedmesh")) type = ATTACHMENT_LINKED_MESH;
        else if (Is(typeName, "boundingbox")) type = ATTACHMENT_BOUNDING_BOX;
        else if (Is(typeName, "path")) type = ATTACHMENT_PATH;
        else return Fail("Unknown attachment type: ", typeName ? typeName : "");
        Attachment* a = AttachmentLoader_CreateAttachment(loader, skin, type, name, path);
        if (!a) {
            // The loader may return nothing for two reasons. With an error text the read ends;
            // without one the attachment is skipped and reading goes on.
            if (loader->error1) return Fail(loader->error1, loader->error2);
            return true;
        }
        // Until the caller adds it to a skin, the data does not know the attachment. It has to be
        // disposed here, or Fail would leave it behind.
        auto fail = [&](const char* message, const char* detail) {
            Attachment_Dispose(a);
            return Fail(message, detail);
        };
        switch (a->type) {
        case ATTACHMENT_REGION: {
            auto* region = reinterpret_cast<RegionAttachment*>(a);
            region->path = CopyText(path);
            region->x = JsonGetFloat(map, "x", 0);
            region->y = JsonGetFloat(map, "y", 0);
            region->rotation = JsonGetFloat(map, "rotation", 0);
            region->scaleX = JsonGetFloat(map, "scaleX", 1);
            region->scaleY = JsonGetFloat(map, "scaleY", 1);
            region->width = JsonGetFloat(map, "width", 32);
            region->height = JsonGetFloat(map, "height", 32);
            ReadColor(map, region->r, region->g, region->b, region->a);
            // Needs the position, rotation, scale and size read above.
            RegionAttachment_UpdateOffset(region);
            AttachmentLoader_Configure(loader, a);
            break;
        }
        case ATTACHMENT_BOUNDING_BOX: {
            auto* box = reinterpret_cast<VertexAttachment*>(a);
            int vertexCount = JsonGetInt(map, "vertexCount", 0);
            // Limited to 1048576 vertices, which keeps the doubled count well within an int.
            if (vertexCount < 0 || vertexCount > 1 << 20) return fail("Invalid vertices: ", name);
            // Vertices has already reported the error, so only the attachment is left to free.
            if (!Vertices(map, box, vertexCount * 2, name)) {
                Attachment_Dispose(a);
                return false;
            }
            AttachmentLoader_Configure(loader, a);
            break;
        }
        case ATTACHMENT_PATH: {
            auto* p = reinterpret_cast<PathAttachment*>(a);
            p->closed = JsonGetInt(map, "closed", 0);
            p->constantSpeed = JsonGetInt(map, "constantSpeed", 1);
            int vertexCount = JsonGetInt(map, "vertexCount", 0);
            if (vertexCount < 0 || vertexCount > 1 << 20) return fail("Invalid vertices: ", name);
            if (!Vertices(map, &p->super, vertexCount * 2, name)) {
                Attachment_Dispose(a);
                return false;
            }
            // One length for every three vertices: 12 vertices need 4 lengths.
            p->lengthsLength = vertexCount / 3;
            Json* lengths = JsonGetItem(map, "lengths");
            // Makes sure the loop below has an element for each length. Extra ones in the file are
            // ignored.
            if (!IsArray(lengths) || lengths->size < p->lengthsLength) return fail(kMissing, "lengths");
            p->lengths = static_cast<float*>(
                AllocateZeroed(p->lengthsLength > 0 ? p->lengthsLength : 1, sizeof(float), __FILE__, __LINE__));
            Json* l = lengths->child;
            for (int i = 0; i < p->lengthsLength; ++i, l = l->next) p->lengths[i] = l->valueFloat;
            break;
        }
        default: {  // meshes and linked meshes
            auto* mesh = reinterpret_cast<MeshAttachment*>(a);
            mesh->path = CopyText(path);
            ReadColor(map, mesh->r, mesh->g, mesh->b, mesh->a);
            mesh->width = JsonGetFloat(map, "width", 32);
            mesh->height = JsonGetFloat(map, "height", 32);
            // A mesh with a parent takes its geometry from there. The parent may come later in the
            // file, so the link is only noted now and LinkedMeshes completes it after all skins
            // are read.
            if (Json* parent = JsonGetItem(map, "parent")) {
                if (parent->type != JsonString) return fail(kMissing, "parent");
                mesh->inheritDeform = JsonGetInt(map, "deform", 1);
                SkeletonJson* reader = r.reader;
                if (reader->linkedMeshCount == reader->linkedMeshCapacity) {
                    int capacity = reader->linkedMeshCapacity > 0 ? reader->linkedMeshCapacity * 2 : 8;
                    auto* grown = static_cast<LinkedMeshEntry*>(
                        AllocateZeroed(capacity, sizeof(LinkedMeshEntry), __FILE__, __LINE__));
                    if (reader->linkedMeshCount)
                        std::memcpy(grown, reader->linkedMeshes, reader->linkedMeshCount * sizeof(LinkedMeshEntry));
                    // The old block goes away here, so a reference to an entry must be taken after
                    // the growth, as below.
                    Free(reader->linkedMeshes);
                    reader->linkedMeshes = grown;
                    reader->linkedMeshCapacity = capacity;
                }
                LinkedMeshEntry& e = reader->linkedMeshes[reader->linkedMeshCount++];
                // The entry owns copies of both names, which ClearLinkedMeshes frees. The mesh
                // itself is only pointed to.
                e.parent = CopyText(parent->valueString);
                e.skin = CopyText(JsonGetString(map, "skin", nullptr));
                e.slotIndex = slotIndex;
                e.mesh = mesh;
                // Not configured yet: that waits until LinkedMeshes has attached the parent and
                // computed the texture coordinates.
                break;
            }
            Json* triangles = JsonGetItem(map, "triangles");
            Json* uvs = JsonGetItem(map, "uvs");
            if (!IsArray(triangles)) return fail(kMissing, "triangles");
            // Two values, u and v, per vertex. Their number also fixes how many vertices the mesh
            // must have.
            if (!IsArray(uvs) || uvs->size % 2) return fail(kMissing, "uvs");
            int vertexCount = uvs->size / 2;
            if (triangles->size % 3) return fail("Invalid triangles: ", name);
            mesh->trianglesCount = triangles->size;
            mesh->triangles = static_cast<unsigned short*>(
                AllocateZeroed(triangles->size > 0 ? triangles->size : 1, sizeof(unsigned short), __FILE__, __LINE__));
            int i = 0;
            for (Json* t = triangles->child; t; t = t->next, ++i) {
                // Each index must name an existing vertex and fit into the 16 bits it is stored
                // in.
                if (!IsNumber(t) || t->valueInt < 0 || t->valueInt >= vertexCount || t->valueInt > 65535)
                    return fail("Invalid triangles: ", name);
                mesh->triangles[i] = static_cast<unsigned short>(t->valueInt);
            }
            mesh->regionUVs = static_cast<float*>(
                AllocateZeroed(uvs->size > 0 ? uvs->size : 1, sizeof(float), __FILE__, __LINE__));
            i = 0;
            // Texture coordinates within the region (with a margin for rounding): far outside it they are damage,
            // and would place samples nowhere on the page.
            for (Json* u = uvs->child; u; u = u->next) {
                // The negated range test refuses NaN too.
                if (!IsNumber(u) || !(u->valueFloat >= -1 && u->valueFloat <= 2)) return fail("Invalid uvs: ", name);
                mesh->regionUVs[i++] = u->valueFloat;
            }
            // Each u and v pair needs one x and y pair, so the same length is expected here.
            if (!Vertices(map, &mesh->super, uvs->size, name)) {
                Attachment_Dispose(a);
                return false;
            }
            // Must follow the reading of regionUVs, from which the final coordinates are made.
            MeshAttachment_UpdateUVs(mesh);
            mesh->hullLength = JsonGetInt(map, "hull", 0);
            // Edges are optional, and anything but an array is ignored.
            if (Json* edges = JsonGetItem(map, "edges"); IsArray(edges)) {
                mesh->edgesCount = edges->size;
                mesh->edges = static_cast<int*>(
                    AllocateZeroed(edges->size > 0 ? edges->size : 1, sizeof(int), __FILE__, __LINE__));
                i = 0;
                for (Json* e = edges->child; e; e = e->next) mesh->edges[i++] = e->valueInt;
            }
            AttachmentLoader_Configure(loader, a);
            break;
        }
        }
        out = a;
        return true;
    }

    bool Skins() {
        Json* skins = JsonGetItem(r.root, "skins");
        if (!skins) return true;
        SkeletonData* d = r.data;
        d->skins = GrowArray<Skin>(nullptr, 0, skins->size);
        for (Json* skinMap = skins->child; skinMap; skinMap = skinMap->next) {
            Skin* skin = Skin_Create(skinMap->name ? skinMap->name : "");
            // The skin joins the data before it is filled, so a failure in one of its attachments
            // frees it too.
            d->skins[d->skinsCount++] = skin;
            // The skin with this name is the fallback when the active skin lacks an attachment,
            // and the one linked meshes use when they name none.
            if (Is(skin->name, "default")) d->defaultSkin = skin;
            for (Json* slotMap = skinMap->child; slotMap; slotMap = slotMap->next) {
                int slotIndex = names.SlotIndex(slotMap->name);
                for (Json* am = slotMap->child; am; am = am->next) {
                    Attachment* a;
                    if (!AttachmentOf(skin, slotIndex, am, am->name ? am->name : "", a)) return false;
                    // Stored under the key from the file, which may differ from the attachment's
                    // own name. Skipped attachments are left out.
                    if (a) Skin_AddAttachment(skin, slotIndex, am->name ? am->name : "", a);
                }
            }
        }
        return true;
    }

    // Runs after Skins, when any parent can be found, whichever skin or position in the file it
    // has.
    bool LinkedMeshes() {
        SkeletonJson* reader = r.reader;
        for (int i = 0; i < reader->linkedMeshCount; ++i) {
            LinkedMeshEntry& e = reader->linkedMeshes[i];
            Skin* skin = e.skin ? SkeletonData_FindSkin(r.data, e.skin) : r.data->defaultSkin;
            if (!skin) return Fail("Skin not found: ", e.skin ? e.skin : "default");
            Attachment* parent = Skin_GetAttachment(skin, e.slotIndex, e.parent);
            // The parent must be a mesh with its own geometry and cannot be the linked mesh
            // itself.
            if (!parent || parent->type != ATTACHMENT_MESH || reinterpret_cast<MeshAttachment*>(parent) == e.mesh)
                return Fail("Parent mesh not found: ", e.parent);
            // The order matters: the parent's geometry first, then the texture coordinates made
            // from it, and the loader's step last.
            MeshAttachment_SetParentMesh(e.mesh, reinterpret_cast<MeshAttachment*>(parent));
            MeshAttachment_UpdateUVs(e.mesh);
            AttachmentLoader_Configure(reader->loader, &e.mesh->super.super);
        }
        return true;
    }

    bool Events() {
        Json* events = JsonGetItem(r.root, "events");
        if (!events) return true;
        SkeletonData* d = r.data;
        d->events = GrowArray<EventData>(nullptr, 0, events->size);
        for (Json* e = events->child; e; e = e->next) {
            // The key in the file is the event's name, which the event timelines look up later.
            EventData* ed = EventData_Create(e->name ? e->name : "");
            d->events[d->eventsCount++] = ed;
            ed->intValue = JsonGetInt(e, "int", 0);
            ed->floatValue = JsonGetFloat(e, "float", 0);
            ed->stringValue = CopyText(JsonGetString(e, "string", nullptr));
        }
        return true;
    }

    bool Animations() {
        Json* animations = JsonGetItem(r.root, "animations");
        if (!animations) return true;
        SkeletonData* d = r.data;
        d->animations = GrowArray<Animation>(nullptr, 0, animations->size);
        for (Json* a = animations->child; a; a = a->next) {
            Animation* animation = ReadAnimation(r.reader, a, d, names);
            // ReadAnimation has already reported the error, so this only frees what Fail would
            // have freed. Calling Fail would overwrite the message.
            if (!animation) {
                SkeletonData_Dispose(d);
                r.data = nullptr;
                JsonDispose(r.root);
                r.root = nullptr;
                return false;
            }
            // Only complete animations are added; a failed one has been disposed by ReadAnimation.
            d->animations[d->animationsCount++] = animation;
        }
        return true;
    }

    // Frees the names but keeps the array for the next read. It runs before and after each read,
    // since an entry's mesh pointer has no meaning beyond it.
    void ClearLinkedMeshes() {
        SkeletonJson* reader = r.reader;
        for (int i = 0; i < reader->linkedMeshCount; ++i) {
            Free(reader->linkedMeshes[i].parent);
            Free(reader->linkedMeshes[i].skin);
        }
        reader->linkedMeshCount = 0;
    }
};

} // namespace

SkeletonJson* SkeletonJson_Create(Atlas* atlas) {
    auto* self = static_cast<SkeletonJson*>(AllocateZeroed(1, sizeof(SkeletonJson), __FILE__, __LINE__));
    self->loader = AtlasAttachmentLoader_Create(atlas);
    // Marks the loader as made here, so that SkeletonJson_Dispose frees it.
    self->ownsLoader = 1;
    return self;
}

// The data returned by earlier reads is not touched; it belongs to the caller.
void SkeletonJson_Dispose(SkeletonJson* self) {
    if (!self) return;
    if (self->ownsLoader) AttachmentLoader_Dispose(self->loader);
    for (int i = 0; i < self->linkedMeshCount; ++i) {
        Free(self->linkedMeshes[i].parent);
        Free(self->linkedMeshes[i].skin);
    }
    Free(self->linkedMeshes);
    Free(self->error);
    Free(self);
}

void SkeletonJson_SetError(SkeletonJson* self, Json* root, const char* message, const char* detail) {
    // The text is put together before anything is freed, because the detail may point into the
    // tree or the previous error.
    std::string text = message ? message : "";
    if (detail) text += detail;
    // Long details are cut so that the message has at most 255 characters.
    if (text.size() > 255) text.resize(255);
    Free(self->error);
    self->error = CopyText(text.c_str());
    Skeleton_ReportError(self->error);
    // The tree ends here. Callers that want to keep theirs pass null.
    JsonDispose(root);
}

// Reads one channel of an eight-digit hex colour, two digits each in the order red, green, blue,
// alpha. In "ff8000ff" channel 1 is 80, so 128 / 255, about 0.502. Wrong length, index or digit
// gives -1.
float SkeletonJson_ColorChannel(const char* text, int index) {
    if (!text || std::strlen(text) != 8 || index < 0 || index > 3) return -1;
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        char c = text[index * 2 + i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        value = value * 16 + digit;
    }
    return value / 255.0f;
}

namespace {
Animation* ReadAnimation(SkeletonJson* self, Json* map, SkeletonData* data, const Names& names) {
    // Holds neither tree nor data, as both belong to the caller.
    Read r{self, nullptr, nullptr};
    AnimationReader ar{r, Animation_Create(map->name ? map->name : "", 8), data, names, {}, {}};
    // The chain stops at the first section that fails, so the noted error is the one reported.
    bool ok = ar.Slots(JsonGetItem(map, "slots")) && ar.Bones(JsonGetItem(map, "bones")) &&
              ar.Ik(JsonGetItem(map, "ik")) && ar.Transform(JsonGetItem(map, "transform")) &&
              ar.Paths(JsonGetItem(map, "paths")) && ar.Deform(JsonGetItem(map, "deform"));
    if (ok)
        if (Json* drawOrder = JsonGetItem(map, "drawOrder")) ok = ar.DrawOrder(drawOrder);
    if (ok)
        if (Json* events = JsonGetItem(map, "events")) ok = ar.Events(events);
    if (!ok) {
        // Frees the timelines added so far as well. The one that failed was already freed in
        // Keyed.
        Animation_Dispose(ar.animation);
        // Null is passed for the tree, which the caller is still walking or will free itself.
        SkeletonJson_SetError(self, nullptr, ar.error.c_str(), ar.detail.c_str());
        return nullptr;
    }
    return ar.animation;
}
} // namespace

// Reads a single animation for data that is already loaded. On failure it returns null and the
// error is kept in the reader; the tree and the data remain the caller's.
Animation* SkeletonJson_ReadAnimation(SkeletonJson* self, Json* map, SkeletonData* data) {
    Names names;
    names.Fill(data);
    return ReadAnimation(self, map, data, names);
}

SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* text) {
    // Clears the message of an earlier read, so after success the error is null.
    Free(self->error);
    self->error = nullptr;
    SkeletonReader reader{{self, nullptr, nullptr}};
    // Entries must not carry over from an earlier read, as their meshes belong to other data.
    reader.ClearLinkedMeshes();
    // Numbers are read by a conversion that never depends on the process locale, so the locale is left alone.
    Json* root = JsonCreate(text ? text : "");
    if (!root) {
        const char* at = JsonErrorPosition();
        // The detail is the text from where parsing stopped, shortened to fit the message.
        SkeletonJson_SetError(self, nullptr, "Invalid skeleton JSON: ", at ? at : "");
        return nullptr;
    }
    // From here on the reader holds the tree and the data, so Fail can free both.
    reader.r.root = root;
    reader.r.data = SkeletonData_Create();
    SkeletonData* d = reader.r.data;
    if (Json* skeleton = JsonGetItem(root, "skeleton")) {
        d->version = CopyText(JsonGetString(skeleton, "version", nullptr));
        d->hash = CopyText(JsonGetString(skeleton, "hash", nullptr));
        d->width = JsonGetFloat(skeleton, "width", 0);
        d->height = JsonGetFloat(skeleton, "height", 0);
    }
    // Each step relies on the ones before it: slots need bones, constraints need bones and slots,
    // linked meshes need all skins, and animations refer to everything else.
    bool ok = reader.Bones() && reader.Slots() && reader.Ik() && reader.Transform() && reader.Path() &&
              reader.Skins() && reader.LinkedMeshes() && reader.Events() && reader.Animations();
    // Done for success and failure alike, because Fail does not free these names.
    reader.ClearLinkedMeshes();
    // The failing step has already freed the tree and the data and stored the message.
    if (!ok) return nullptr;
    // The tree can go now: the texts taken from it for the data were copied, and the caller owns
    // the result.
    JsonDispose(reader.r.root);
    return reader.r.data;
}

} // namespace Skeleton
