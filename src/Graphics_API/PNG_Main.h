// PNG reading and writing. Decoded images are 0xAARRGGBB words (bytes B, G, R, A), rows top to bottom without
// padding; the writer takes bytes R, G, B, A.
#pragma once
#include "Graphics_API/Graphics_Textures.h"
#include <cstddef>
#include <cstdint>

struct png_struct_def;
struct png_info_def;

// The one decoder state: made by the first decode and kept, with its image, until GR_PNG_Release.
struct PNGDecoderState {
    uint8_t error;
    const uint8_t* data;
    size_t size;
    int32_t width;
    int32_t height;
    png_struct_def* png;
    png_info_def* info;
    png_info_def* endInfo;
    uint8_t* pixels;
    uint8_t** rows;
    size_t readPos;
};

// The global texture scale (a positive power of two): images decoded for textures are made 1/scale of their size.
extern int32_t g_TextureGlobalScale;

// Decodes the PNG in the state's data: header, transformations and (unless headerOnly) the whole image. Prints
// "Not a PNG" or "ReadPNG :: a PNG error occured" and returns false on failure.
bool ReadPNG(PNGDecoderState* state, bool headerOnly);

// Decodes a PNG held in memory. The pixels stay owned by the decoder state: later calls return the same image,
// whatever data they pass, until GR_PNG_Release. On failure: null, both sizes -1 and no state kept. With
// applyScale the global texture scale halves the image once per factor of 2 while both sides are at least 2.
uint32_t* GR_PNG_Decode(const void* data, size_t size, int32_t* width, int32_t* height, bool applyScale);
void GR_PNG_Release();
// Decodes a PNG held in memory with a state of its own (not the one above), printing nothing: any thread may call
// it. The image is the caller's, freed with MEM_FREE; null, both sizes -1, when the data is not a PNG it can read.
uint32_t* GR_PNG_DecodeApart(const void* data, size_t size, int32_t* width, int32_t* height);
// A PNG file the program was given to open, read in pieces and decoded on a thread of its own while the program
// readies itself (a program started with an image opens it first). Of the arguments after the program's name, the first
// that names a readable file ending in ".png" (any case) is taken; nothing is started for none, or on a second call
// while one is held.
void GR_PNG_DecodeArgumentAhead(int argc, char** argv);
// That file's image when data is its very bytes (the same size and digest as the bytes decoded; the thread waited
// for): the caller's, freed with MEM_FREE, with its size, and the file is let go. Null, the sizes untouched, for
// other bytes (the image stays held for the file's own) or for a file that did not decode: the caller decodes them as
// always and reports what it reports.
uint32_t* GR_PNG_TakeDecodedArgument(const void* data, size_t size, int32_t* width, int32_t* height);
// The same for the file at osName (an operating-system name), whose bytes are read in pieces and never held whole:
// a copy of the file given, or the file itself unchanged, takes the image.
uint32_t* GR_PNG_TakeDecodedArgumentFile(const char* osName, int32_t* width, int32_t* height);
// Gives up the held image, if any, once the program no longer expects to open it (the thread waited for).
void GR_PNG_DropDecodedArgument();
// The image of the last decode handed to the caller, who frees it with MEM_FREE (null when there is none); the
// decoder state is released as by GR_PNG_Release. Spares a copy of the whole image.
uint32_t* GR_PNG_TakePixels();
// Reads only the header for the image's size (divided by the global texture scale when asked), then releases
// the state. False, with both sizes -1, when the header cannot be read.
bool GR_PNG_Probe(const void* data, size_t size, int32_t* width, int32_t* height, bool applyScale);

// Shrinks a 32-bit image by averaging 2 x 2 blocks at 16.16 fixed-point steps; may run in place with
// dst == src and newWidth <= oldWidth, newHeight <= oldHeight.
void GR_Image_HalveBox(int32_t newWidth, int32_t newHeight, uint32_t* dst, int32_t oldWidth, int32_t oldHeight,
                       const uint32_t* src);

// Encodes width x height pixels of bytes R, G, B, A as an 8-bit RGBA PNG into a new memory-manager block.
bool GR_PNG_Encode(const void* rgba, int32_t width, int32_t height, uint8_t** out, size_t* outSize);
// Writes the pixels (bytes R, G, B, A) as a PNG file under the name mapped into the save area.
bool write_png_file(const char* name, const void* rgba, int32_t width, int32_t height);
