// Movies from files that are not QuickTime movies, read through libavformat into the movie model: raw DV
// streams, MPEG-1 and MPEG-2 program streams and video elementary streams, AVI files, Matroska (and WebM)
// files and MPEG transport streams. The movie's samples refer to the bytes of the original file, so nothing
// is copied, and the file is never written (storing the movie into it gives wrPermErr).
//
//   DV    one video sample a frame at the stream's fixed frame size ('dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p',
//         DVCPRO HD), at the stream's frame rate; the sound inside the frames as a 'vdva' sound track whose
//         samples are the same frames. Standard-definition fields come bottom first ('fiel' 2, 14).
//   MPEG  video 'm1v ' or 'm2v ' at time scale 90000, one sample a picture in decode order, evenly spaced at
//         the stream's frame rate, shown in the order of the pictures' temporal references (composition
//         offsets, and an edit that skips the decoder's delay); I pictures are sync samples. Sound ('.mp1',
//         '.mp2', '.mp3', 'ac-3', 'ec-3', 'dtsc') one sample a frame at the sound's rate; DVD LPCM of 16 bits
//         as 'twos' sample frames. A program stream's samples lie in the payloads of its packets: its media
//         keep a stream data reference (kPL_DataRefStream), which reads through those pieces and cannot be
//         stored in a movie file.
//   AVI   each chunk a sample, in the order and with the key frames of the file's index; video by its codec
//         (DV as above, 'jpeg' for Motion-JPEG, '2vuy' and 'yuvs' for uncompressed 4:2:2, else QuickTime's
//         code for the codec, with the codec's configuration as a 'glbl' extension). Uncompressed sound
//         (integers of 8 to 32 bits, floats of 32 or 64, either byte order) and G.711 ('ulaw', 'alaw') as
//         runs of sample frames. Compressed sound that a QuickTime movie keeps as it is ('.mp1', '.mp2',
//         '.mp3', 'ac-3', 'ec-3', 'dtsc', and AAC as 'mp4a' with its 'esds') one sample a frame: the chunks
//         joined are a stream of the file as in a program stream, split by libavcodec's parser, so that a
//         frame may span chunks. Other sound libavcodec decodes from chunks of its own blocks (ADPCM, GSM...)
//         one sample a chunk, lasting what the codec makes of its size, described as QuickTime describes a
//         WAVE format: 'ms' and the format tag, the WAVEFORMATEX in an atom of that type.
//   MKV   each frame a sample where its block holds it in the file (frames of a laced block apart); pictures
//         shown at the blocks' times (decode times the presentation times in order, held back by the codec's
//         delay), described by QuickTime's code for the codec with its configuration ('avcC', 'hvcC', else
//         'glbl'), the pixel aspect and the field order the file states; MPEG-1/2 pictures as in an MPEG
//         stream. Sound as in an AVI file, a frame a block, also Opus ('Opus' with 'dOps') and FLAC ('fLaC'
//         with 'dfLa'); PCM as runs of sample frames. A track whose frames the file keeps otherwise than
//         as they are (compressed, or their first bytes stripped) cannot be read: pictures give
//         kPL_MovieSampleTableErr, sound is left out.
//   TS    packets of 188 bytes (192 with a time code in front, 204 with check bytes behind); each stream's PES
//         payloads, read here, are a stream data reference as a program stream's, split by libavcodec's
//         parser: MPEG-1/2 pictures as in a program stream, H.264, HEVC and MPEG-4 pictures shown at their
//         presentation times, sound as in a program stream and AAC of ADTS frames as 'mp4a' (the headers
//         left out). Pictures before the first that decodes on its own are left out.
// The movie's time scale is the video media's; edits place each track as the file's time stamps do, the
// video beginning at movie time 0. A sound frame cut short at the file's end is left out. Streams of other
// kinds are left out; sound streams that no track keeps are named (PL_GetMovieSoundLeftOut).
//
// Main thread (movies are opened there).
#pragma once

#include "platform/movie/movie_types.h"

#include <string>
#include <vector>

// True when the file is of a kind imported here, judged by its first bytes and its name.
Boolean PL_CanImportMovieFile(const std::string &path);

// Imports the file at the absolute path into a new movie (owned: DisposeMovie). noMovieFound for a file of
// another kind, or one without any stream that imports; kPL_MovieMdatHeaderErr for a file whose end cuts short
// its only picture; kPL_MovieSampleTableErr when what libavformat reads of it does not lie in the file as it
// says; memFullErr; the file's errors.
OSStatus PL_ImportMovieFile(const std::string &path, Movie *movie);

// The number of pictures that the end of the movie's file cut short, left out of the movie (a capture, download
// or copy that was interrupted keeps the whole pictures before): of an imported file, or of a QuickTime movie
// whose media data was cut; 0 for a whole file.
SInt32 PL_GetMoviePicturesLeftOut(Movie movie);
// The number of pictures that the imported file lost before its end (damage inside it), whose places the pictures
// beside them fill so that the sound stays in step; 0 for a whole file.
SInt32 PL_GetMoviePicturesLostInside(Movie movie);
// The number of pictures at the imported file's start that lean on pictures it lacks (a copy cut inside a group
// of pictures), which no decoder gives and the movie leaves out; 0 for a file that starts with a whole group.
SInt32 PL_GetMoviePicturesNotGivenAtStart(Movie movie);
// The seconds of silence the imported movie's sound holds in place of sound its file lost inside (whole packets
// gone, or frames too damaged to decode), so that the sound after them stays in step; 0 for a whole file.
Float64 PL_GetMovieSoundSilenced(Movie movie);
// The seconds of sound that the movie's file states it holds past its end (fragments cut off whole there), which
// the movie lacks; 0 where nothing states it or nothing was cut off.
Float64 PL_GetMovieSoundCutAtEnd(Movie movie);

// The frame rate that the pictures of an imported MPEG-1 or MPEG-2 stream state in their sequence header (with
// MPEG-2's extension), as numerator over denominator; false for media that state none.
Boolean PL_GetMediaStatedFrameRate(Media media, SInt32 *numerator, SInt32 *denominator);

// The number of tracks of a QuickTime or MPEG-4 movie whose composition offsets ('ctts') disagreed with their
// samples and were read repaired: their pictures show in the order their codec gives them. 0 for a sound file.
SInt32 PL_GetMovieTimeTablesRepaired(Movie movie);

// The formats (libavcodec's long names, or the file's format tag) of the imported file's sound streams that
// no track of the movie keeps, in the file's order; empty for a movie that keeps all its sound and for
// QuickTime movies.
std::vector<std::string> PL_GetMovieSoundLeftOut(Movie movie);

// The picture sizes ("320x240") of recordings joined behind the imported file's first one (a transport stream
// whose later recording came on new packet identifiers) whose pictures could not go on in the first's, left out
// with their sound, in the file's order; empty where nothing was left out.
std::vector<std::string> PL_GetMovieRecordingsLeftOut(Movie movie);

// What a file holds, for people to read: each stream libavformat finds in it as its codec's long name and
// what it is ("Opus (Opus Interactive Audio Codec) sound"), in the file's order; empty for a file libavformat
// does not read. *hasPictures (may be NULL): a stream of pictures is among them (a cover picture is none).
// Any file, QuickTime movies too.
std::vector<std::string> PL_DescribeFileStreams(const std::string &path, Boolean *hasPictures);
