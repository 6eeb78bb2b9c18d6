/*
 * Holds two matching texts for the runtime's readers: an atlas of two pages with three regions,
 * and a skeleton whose region and mesh attachments are found in it. An attachment looks up its
 * region by its path or, without one, by its own name, so renaming "body", "arm" or "skin" in one
 * text alone makes the skeleton fail to load. The tests compare exact counts and positions, such
 * as 8 bones, slot 2 for "skin" and 15 timelines in "walk", so an edit here has to be carried into
 * them. Being inline, each constant is one object shared by the sources that include it.
 */
#pragma once
// Hand-written atlas and skeleton texts shared by the skeleton runtime's tests.

namespace SkeletonTestData {

// The blank line ends the first page, and the line after it names the second. On the 64 x 64 page,
// body ends at u 32/64 = 0.5 and v 16/64 = 0.25. The size of arm is given unrotated, 8 x 24; on
// the page it lies turned, covering x 32 to 56 and y 0 to 8. Only arm has split and pad lines, so
// regions are read both with and without them. The second page has no size line, which leaves its
// size to the texture hook. The first page's header, up to "repeat: none" and its newline, is
// exactly 73 bytes, a length one test cuts at.
inline const char* const kAtlas =
    "page.png\n"
    "size: 64,64\n"
    "format: RGBA8888\n"
    "filter: Linear,Linear\n"
    "repeat: none\n"
    "body\n"
    "  rotate: false\n"
    "  xy: 0, 0\n"
    "  size: 32, 16\n"
    "  orig: 32, 16\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "arm\n"
    "  rotate: true\n"
    "  xy: 32, 0\n"
    "  size: 8, 24\n"
    "  split: 1, 2, 3, 4\n"
    "  pad: 5, 6, 7, 8\n"
    "  orig: 8, 24\n"
    "  offset: 0, 0\n"
    "  index: 2\n"
    "\n"
    "page2.png\n"
    "format: RGBA8888\n"
    "filter: Nearest,Nearest\n"
    "repeat: xy\n"
    "skin\n"
    "  rotate: false\n"
    "  xy: 1, 2\n"
    "  size: 3, 4\n"
    "  orig: 3, 4\n"
    "  offset: 0, 0\n"
    "  index: -1\n";

// Every section of the format: bones with inherit flags, slots, constraints of each kind, skins with regions,
// meshes (plain, weighted, linked), a hit polygon and a path, events and animations using every timeline kind.
inline const char* const kSkeleton = R"({
"skeleton": {"hash": "h", "version": "3.4", "width": 40, "height": 60},
"bones": [
  {"name": "root"},
  {"name": "hip", "parent": "root", "y": 10, "length": 10},
  {"name": "upper", "parent": "hip", "length": 20, "rotation": 90},
  {"name": "lower", "parent": "upper", "x": 20, "length": 20},
  {"name": "target", "parent": "root", "x": 15, "y": 25},
  {"name": "free", "parent": "hip", "x": 5, "inheritRotation": false, "inheritScale": false},
  {"name": "follower", "parent": "root"},
  {"name": "rail", "parent": "root"}
],
"slots": [
  {"name": "body", "bone": "hip", "attachment": "body", "color": "ffffffff"},
  {"name": "arm", "bone": "upper", "attachment": "arm", "blend": "additive"},
  {"name": "skin", "bone": "lower", "attachment": "skin"},
  {"name": "hit", "bone": "hip", "attachment": "hit"},
  {"name": "path", "bone": "root", "attachment": "path"},
  {"name": "linked", "bone": "hip", "attachment": "linked"}
],
"ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target", "bendPositive": false, "mix": 1}],
"transform": [{"name": "copy", "bones": ["follower"], "target": "hip", "rotateMix": 1, "translateMix": 1,
  "scaleMix": 0, "shearMix": 0, "x": 2}],
"path": [{"name": "along", "bones": ["rail"], "target": "path", "positionMode": "fixed", "position": 30,
  "rotateMix": 1, "translateMix": 1}],
"skins": {
  "default": {
    "body": {"body": {"x": 0, "y": 0, "width": 32, "height": 16}},
    "arm": {"arm": {"rotation": 90, "width": 8, "height": 24}},
    "skin": {"skin": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1, 0, 1], "triangles": [0, 1, 2, 2, 3, 0],
      "vertices": [1, 2, -3, -4, 1, 1, 3, -3, 4, 1, 2, 2, 3, 4, 0.5, 3, 3, 4, 0.5, 1, 2, -3, 4, 1], "hull": 4,
      "edges": [0, 2, 2, 4], "width": 6, "height": 8}},
    "hit": {"hit": {"type": "boundingbox", "vertexCount": 4, "vertices": [-10, -5, 10, -5, 10, 5, -10, 5]}},
    "path": {"path": {"type": "path", "vertexCount": 6, "lengths": [100, 0],
      "vertices": [-10, 0, 0, 0, 33.333332, 0, 66.666664, 0, 100, 0, 110, 0], "constantSpeed": false}},
    "linked": {"linked": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1],
        "triangles": [0, 1, 2], "vertices": [0, 0, 4, 0, 4, 4]},
      "copy": {"type": "linkedmesh", "parent": "linked", "path": "skin"}}
  },
  "red": {"body": {"body": {"name": "body", "path": "skin", "width": 10, "height": 10, "color": "ff0000ff"}}}
},
"events": {"step": {"int": 1, "float": 0.5, "string": "left"}, "hit": {}},
"animations": {
  "walk": {
    "bones": {
      "hip": {"rotate": [{"time": 0, "angle": 170}, {"time": 1, "angle": -170}],
              "translate": [{"time": 0, "x": 0, "y": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 1, "x": 10, "y": 0}],
              "scale": [{"time": 0, "x": 1, "y": 1, "curve": "stepped"}, {"time": 1, "x": 2, "y": 2}],
              "shear": [{"time": 0, "x": 0, "y": 0}, {"time": 2, "x": 10, "y": 5}]}
    },
    "slots": {
      "body": {"color": [{"time": 0, "color": "ffffffff"}, {"time": 1, "color": "00000000"}],
               "attachment": [{"time": 0, "name": "body"}, {"time": 1.5, "name": null}]}
    },
    "ik": {"reach": [{"time": 0, "mix": 1, "bendPositive": true}, {"time": 1, "mix": 0.5, "bendPositive": false}]},
    "transform": {"copy": [{"time": 0, "rotateMix": 0.5}]},
    "paths": {"along": {"position": [{"time": 0, "position": 0}, {"time": 1, "position": 50}],
              "spacing": [{"time": 0}], "mix": [{"time": 0, "rotateMix": 1, "translateMix": 0.5}]}},
    "deform": {"default": {"skin": {"skin": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 1]}]},
                           "linked": {"linked": [{"time": 0, "vertices": [1, 1, 1, 1, 1, 1]}]}}},
    "drawOrder": [{"time": 0.5, "offsets": [{"slot": "skin", "offset": -2}]}, {"time": 1.5}],
    "events": [{"time": 0.05, "name": "step"}, {"time": 1, "name": "hit", "int": 7, "string": "x"},
               {"time": 1.95, "name": "step"}, {"time": 2, "name": "hit"}]
  },
  "idle": {"bones": {"hip": {"translate": [{"time": 0, "x": 100, "y": 0}]}}}
}
})";

} // namespace SkeletonTestData
