# Sourced by the clip makers of this folder: clip_size IN sets w and h to the frame size of IN's first video track
# and frames to its number of frames (and nothing else of the caller's).
clip_size() {
  clip_size_wh=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1")
  w=${clip_size_wh%x*}
  h=${clip_size_wh#*x}
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1")
}
