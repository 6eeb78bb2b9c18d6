// The engine's hash maps.
//
// ChainedHash: integer keys, a fixed power-of-two bucket array (bucket = key & mask), each bucket a doubly
// linked chain of nodes from the memory manager; nodes never move and the bucket array never grows.
//
// RobinHoodMap: open addressing with robin-hood probing and backward-shift removal. An entry's hash is 0
// when it is empty; live hashes are masked to 31 bits (so they are positive). Integer keys hash to
// key + 1, text keys to MurmurHash3 of their bytes. The map grows (doubles) once the count passes 0.6 of
// the capacity and never shrinks.
//
// None of these containers locks.
#pragma once
#include "Platform/MemoryManager.h"
#include <cstdint>
#include <cstring>
#include <type_traits>

// What clearing or deleting does to a stored value.
enum HashValueMode : int {
    HASH_VALUE_KEEP = 0,         // left alone
    HASH_VALUE_DELETE = 1,       // destroyed and deleted (delete)
    HASH_VALUE_FREE = 2,         // freed through the memory manager
    HASH_VALUE_DESTROY_FREE = 3, // destroyed, then freed through the memory manager
};

template <typename T> inline void Hash_DisposeValue(T* value, int mode) {
    if (!value) return;
    switch (mode) {
    case HASH_VALUE_DELETE:
        if constexpr (!std::is_void_v<T>) delete value;
        break;
    case HASH_VALUE_FREE:
        MemoryManager::Free((void*)value);
        break;
    case HASH_VALUE_DESTROY_FREE:
        if constexpr (!std::is_void_v<T>) value->~T();
        MemoryManager::Free((void*)value);
        break;
    default:
        break;
    }
}

template <typename T, typename K> class ChainedHashIterator;

template <typename T, typename K = int32_t> class ChainedHash {
  public:
    struct Node {
        Node* prev;
        Node* next;
        K key;
        T* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    constexpr ChainedHash() = default;
    explicit ChainedHash(int bucketCount) { Create(bucketCount); }
    // Frees the nodes and the bucket array; the values are left alone (owners clear with their mode first).
    ~ChainedHash() { Release(HASH_VALUE_KEEP); }
    ChainedHash(const ChainedHash&) = delete;
    ChainedHash& operator=(const ChainedHash&) = delete;

    // Makes the bucket array (the count is rounded up to a power of two). Any previous contents are
    // released without touching their values.
    void Create(int bucketCount) {
        Release(HASH_VALUE_KEEP);
        uint32_t n = 1;
        while (n < (uint32_t)(bucketCount > 1 ? bucketCount : 1))
            n <<= 1;
        m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * n, true));
        m_mask = (int32_t)(n - 1);
        m_count = 0;
    }

    // Clears with the given value mode and frees the bucket array.
    void Release(int mode) {
        if (!m_buckets) return;
        Clear(mode);
        MEM_FREE(m_buckets);
        m_buckets = nullptr;
        m_mask = 0;
    }

    // Appends a node at the tail of the key's chain; an existing node with the same key is not looked for.
    Node* Insert(K key, T* value) {
        if (!m_buckets) Create(16);
        auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node), true));
        node->key = key;
        node->value = value;
        Bucket& b = BucketOf(key);
        node->prev = b.last;
        if (b.last)
            b.last->next = node;
        else
            b.first = node;
        b.last = node;
        ++m_count;
        return node;
    }

    Node* FindNode(K key) const {
        if (!m_buckets) return nullptr;
        for (Node* n = BucketOf(key).first; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }

    // The value of the first node with the key, or null.
    T* Find(K key) const {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    // Unlinks the first node with the key and disposes of its value by mode; false when absent.
    bool Delete(K key, int mode) {
        Node* n = FindNode(key);
        if (!n) return false;
        Unlink(BucketOf(key), n);
        T* value = n->value;
        MEM_FREE(n);
        --m_count;
        Hash_DisposeValue(value, mode);
        return true;
    }

    // Empties every chain, from the last bucket to the first, disposing of each value by mode.
    void Clear(int mode) {
        if (!m_buckets) return;
        for (int32_t i = m_mask; i >= 0; --i) {
            Bucket& b = m_buckets[i];
            while (Node* n = b.first) {
                Unlink(b, n);
                T* value = n->value;
                MEM_FREE(n);
                --m_count;
                Hash_DisposeValue(value, mode);
            }
        }
    }

    ChainedHashIterator<T, K> IterBegin() {
        ChainedHashIterator<T, K> it(this);
        it.Seek();
        return it;
    }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_buckets ? m_mask + 1 : 0; }
    int32_t Mask() const { return m_mask; }
    Bucket* Buckets() const { return m_buckets; }

  private:
    friend class ChainedHashIterator<T, K>;

    Bucket& BucketOf(K key) const { return m_buckets[(uint32_t)key & (uint32_t)m_mask]; }

    static void Unlink(Bucket& b, Node* n) {
        if (n->prev)
            n->prev->next = n->next;
        else
            b.first = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            b.last = n->prev;
        n->prev = n->next = nullptr;
    }

    Bucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};

// Walks a chained hash in bucket order, then chain order. Exhausted once the bucket index is -1.
template <typename T, typename K = int32_t> class ChainedHashIterator {
  public:
    using Node = typename ChainedHash<T, K>::Node;

    explicit ChainedHashIterator(ChainedHash<T, K>* map) : m_map(map) {}

    // From the current bucket on, the first bucket with a node: that node becomes current and its value
    // is returned. Past the last bucket: index -1, no node, null.
    T* Seek() {
        if (m_map && m_map->m_buckets) {
            for (; m_bucket >= 0 && m_bucket <= m_map->m_mask; ++m_bucket) {
                if (Node* first = m_map->m_buckets[m_bucket].first) {
                    m_node = first;
                    return first->value;
                }
            }
        }
        m_bucket = -1;
        m_node = nullptr;
        return nullptr;
    }

    // The value of the next node, or null once exhausted.
    T* Next() {
        if (m_bucket < 0 || !m_node) return nullptr;
        if (m_node->next) {
            m_node = m_node->next;
            return m_node->value;
        }
        ++m_bucket;
        return Seek();
    }

    T* Value() const { return m_node ? m_node->value : nullptr; }
    K Key() const { return m_node ? m_node->key : K{}; }
    Node* CurrentNode() const { return m_node; }
    int32_t BucketIndex() const { return m_bucket; }
    bool Done() const { return m_bucket < 0; }

  private:
    int32_t m_bucket = 0;
    Node* m_node = nullptr;
    ChainedHash<T, K>* m_map;
};

// ---------------------------------------------------------------------------------------------------------
// RobinHoodMap

// MurmurHash3, x86 32-bit variant.
uint32_t MurmurHash3(const void* bytes, size_t length, uint32_t seed);
// MurmurHash3 of the text's bytes (without the terminator), seed 0; null hashes like the empty text.
uint32_t MurmurHash3_Text(const char* text);

// A 64-bit digest of a stream of bytes given in pieces of any size (the XXH64 function, seed 0): the same bytes give
// the same digest however they are split. It tells whether two passes over a file read the same bytes without
// holding either whole.
class StreamDigest {
  public:
    void Add(const void* bytes, size_t size);
    // The digest of every byte added so far (more may still be added after).
    uint64_t Value() const;
    uint64_t Size() const { return m_total; }

  private:
    uint64_t m_lanes[4] = {0x60EA27EEADC0B5D6ull, 0xC2B2AE3D27D4EB4Full, 0, 0x61C8864E7A143579ull};
    uint8_t m_pending[32] = {};
    size_t m_pendingSize = 0;
    uint64_t m_total = 0;
};

// Integer keys: hash key + 1 (so -1 and 2147483647 cannot be stored); keys compared as integers.
struct RobinHoodIntKey {
    static uint32_t Hash(int32_t key) { return ((uint32_t)key + 1u) & 0x7FFFFFFFu; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
    static bool SameForInsert(int32_t a, int32_t b) { return a == b; }
};

// Text keys compared by text on lookup. The map keeps the key pointer it is given; inserting a key
// pointer that is already stored replaces its value.
struct RobinHoodTextKey {
    static uint32_t Hash(const char* key) { return MurmurHash3_Text(key) & 0x7FFFFFFFu; }
    static bool Equal(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }
    static bool SameForInsert(const char* a, const char* b) { return a == b; }
};

// Text keys whose lookups compare only the 31-bit hashes.
struct RobinHoodTextHashKey {
    static uint32_t Hash(const char* key) { return MurmurHash3_Text(key) & 0x7FFFFFFFu; }
    static bool Equal(const char*, const char*) { return true; }
    static bool SameForInsert(const char* a, const char* b) { return a == b; }
};

inline uint32_t RobinHoodMap_HashInt(int32_t key) {
    return (uint32_t)key + 1u;
}

template <typename K, typename V, typename Traits = RobinHoodIntKey> class RobinHoodMap {
  public:
    struct Entry {
        K key;
        int32_t hash; // 0: empty
        V value;
    };

    constexpr RobinHoodMap() = default;
    explicit RobinHoodMap(int32_t capacity) { Init(capacity); }
    ~RobinHoodMap() { Release(); }
    RobinHoodMap(const RobinHoodMap&) = delete;
    RobinHoodMap& operator=(const RobinHoodMap&) = delete;

    // Allocates a cleared entry array (the capacity is rounded up to a power of two, at least 4).
    void Init(int32_t capacity) {
        Release();
        int32_t n = 4;
        while (n < capacity && n < (1 << 30))
            n <<= 1;
        m_entries = static_cast<Entry*>(MEM_ALLOC(sizeof(Entry) * (size_t)n, true));
        m_capacity = n;
        m_mask = n - 1;
        m_count = 0;
        m_threshold = (int32_t)((float)n * 0.6f);
    }

    // Makes a fresh entry array of the capacity the map last had (8 when it never had one).
    void Init() { Init(m_capacity > 0 ? m_capacity : 8); }

    // Frees the entry array but remembers the capacity, so a later Init() restores an empty map of it.
    void FreeEntries() {
        if (m_entries) MEM_FREE(m_entries);
        m_entries = nullptr;
        m_count = 0;
    }

    // Frees the entry array; the map is empty and uninitialised afterwards.
    void Release() {
        if (m_entries) MEM_FREE(m_entries);
        m_entries = nullptr;
        m_capacity = m_count = m_mask = m_threshold = 0;
    }

    // Position of the key's entry, or -1.
    int32_t IndexOf(K key) const {
        if (!m_entries) return -1;
        const uint32_t h = Traits::Hash(key);
        if (h == 0) return -1;
        const uint32_t mask = (uint32_t)m_mask;
        uint32_t pos = h & mask;
        for (uint32_t dist = 0;; ++dist) {
            const Entry& e = m_entries[pos];
            const uint32_t eh = (uint32_t)e.hash;
            if (eh == 0) return -1;
            if (eh == h && Traits::Equal(e.key, key)) return (int32_t)pos;
            if (dist > ((pos - (eh & mask)) & mask)) return -1;
            pos = (pos + 1) & mask;
        }
    }

    // A pointer to the key's value, or null.
    V* Find(K key) const {
        int32_t i = IndexOf(key);
        return i < 0 ? nullptr : &m_entries[i].value;
    }

    // Inserts the key or replaces the value of the entry holding it; returns the key's value slot.
    // A key whose hash is 0 (integer keys -1 and 2147483647) cannot be stored: null, nothing changes.
    V* Insert(K key, V value) {
        const uint32_t h = Traits::Hash(key);
        if (h == 0) return nullptr;
        if (!m_entries) Init();
        if (m_count > m_threshold) Grow();
        return Place(key, value, h);
    }

    // Removes the key by backward shift; false when absent.
    bool Remove(K key) {
        int32_t i = IndexOf(key);
        if (i < 0) return false;
        RemoveAt(i);
        return true;
    }

    // The n-th live entry in entry order: writes its key and returns its value slot; null when n is out
    // of 0 .. count - 1.
    V* EntryAt(int32_t n, K* keyOut) const {
        if (n < 0 || n >= m_count || !m_entries) return nullptr;
        for (int32_t i = 0; i < m_capacity; ++i) {
            if (m_entries[i].hash > 0 && n-- == 0) {
                if (keyOut) *keyOut = m_entries[i].key;
                return &m_entries[i].value;
            }
        }
        return nullptr;
    }

    // Doubles the capacity and inserts every live entry again.
    void Grow() {
        Entry* old = m_entries;
        int32_t oldCapacity = m_capacity;
        m_entries = nullptr;
        Init(oldCapacity ? oldCapacity * 2 : 8);
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash > 0) Place(old[i].key, old[i].value, (uint32_t)old[i].hash);
        if (old) MEM_FREE(old);
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Threshold() const { return m_threshold; }
    Entry* Entries() const { return m_entries; }
    // Probe distance of the live entry at a position from its home position.
    int32_t ProbeDistance(int32_t pos) const {
        return (int32_t)(((uint32_t)pos - ((uint32_t)m_entries[pos].hash & (uint32_t)m_mask)) &
                         (uint32_t)m_mask);
    }

  private:
    V* Place(K key, V value, uint32_t h) {
        const uint32_t mask = (uint32_t)m_mask;
        ++m_count;
        K carriedKey = key;
        V carriedValue = value;
        uint32_t carriedHash = h;
        uint32_t carriedDist = 0;
        V* result = nullptr;
        uint32_t pos = h & mask;
        for (;;) {
            Entry& e = m_entries[pos];
            if (e.hash == 0) {
                e.key = carriedKey;
                e.value = carriedValue;
                e.hash = (int32_t)carriedHash;
                return result ? result : &e.value;
            }
            const uint32_t d = (pos - ((uint32_t)e.hash & mask)) & mask;
            if (d < carriedDist) {
                K k = e.key;
                V v = e.value;
                uint32_t eh = (uint32_t)e.hash;
                e.key = carriedKey;
                e.value = carriedValue;
                e.hash = (int32_t)carriedHash;
                if (!result) result = &e.value;
                carriedKey = k;
                carriedValue = v;
                carriedHash = eh;
                carriedDist = d + 1;
            } else {
                if (!result && d == carriedDist && (uint32_t)e.hash == carriedHash &&
                    Traits::SameForInsert(e.key, carriedKey)) {
                    e.key = carriedKey;
                    e.value = carriedValue;
                    --m_count;
                    return &e.value;
                }
                ++carriedDist;
            }
            pos = (pos + 1) & mask;
        }
    }

    void RemoveAt(int32_t p) {
        const uint32_t mask = (uint32_t)m_mask;
        uint32_t pos = (uint32_t)p;
        for (;;) {
            uint32_t q = (pos + 1) & mask;
            Entry& next = m_entries[q];
            if (next.hash == 0 || ((q - ((uint32_t)next.hash & mask)) & mask) == 0) break;
            m_entries[pos] = next;
            pos = q;
        }
        m_entries[pos].hash = 0;
        m_entries[pos].key = K{};
        m_entries[pos].value = V{};
        --m_count;
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_threshold = 0;
    Entry* m_entries = nullptr;
};

// Text-keyed maps: StringRobinHoodMap compares texts on lookup; the builtin-variable name map compares
// only the hashes.
template <typename V> using StringRobinHoodMap = RobinHoodMap<const char*, V, RobinHoodTextKey>;
template <typename V> using StringHashRobinHoodMap = RobinHoodMap<const char*, V, RobinHoodTextHashKey>;

template <typename K, typename V, typename Tr>
inline V* RobinHoodMap_Find(const RobinHoodMap<K, V, Tr>& map, K key) {
    return map.Find(key);
}
template <typename K, typename V, typename Tr>
inline V* RobinHoodMap_EntryAt(const RobinHoodMap<K, V, Tr>& map, int32_t n, K* keyOut) {
    return map.EntryAt(n, keyOut);
}
template <typename V> inline V* StringRobinHoodMap_Find(const StringRobinHoodMap<V>& map, const char* key) {
    return map.Find(key);
}
template <typename V>
inline V* StringRobinHoodMap_Insert(StringRobinHoodMap<V>& map, const char* key, V value) {
    return map.Insert(key, value);
}
template <typename V> inline void StringRobinHoodMap_Init(StringRobinHoodMap<V>& map) {
    map.Init();
}
template <typename V>
inline V* StringRobinHoodMap_EntryAt(const StringRobinHoodMap<V>& map, int32_t n, const char** keyOut) {
    return map.EntryAt(n, keyOut);
}
