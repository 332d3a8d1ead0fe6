/*
 * Writes 16-bit mono samples to one of three sinks: a WAV or FLAC file through libsndfile, raw
 * bytes to a descriptor, or an ALSA device. The two open functions return a ready sink, or null
 * with the reason in error. A sink takes Write calls and then one Close, which reports failures
 * that show only at the end; if Close is not reached, the destructor releases the handle without
 * reporting. A false result leaves its reason in error_.
 */
#include "output.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_descriptor.h"
#include "common/station_file.h"

namespace rdsplay {
namespace {

// Only text is lowered, so end must be given in lower case; "A.WAV" then matches ".wav".
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i]) return false;
  }
  return true;
}

class SoundFileSink : public Sink {
 public:
  explicit SoundFileSink(SNDFILE* file) : file_(file) {}
  ~SoundFileSink() override {
    if (file_) sf_close(file_);
  }
  bool Write(const std::int16_t* samples, std::size_t count) override {
    // sf_write_short counts single samples, and any shorter count than asked for is an error here.
    const auto n = static_cast<sf_count_t>(count);
    if (sf_write_short(file_, samples, n) != n) {
      error_ = std::string("cannot write: ") + sf_strerror(file_);
      return false;
    }
    return true;
  }
  bool Close() override {
    const int status = sf_close(file_);
    // Cleared whatever the status, since the handle is gone after sf_close and the destructor must
    // not close it again. For the same reason the message comes from the status, not from the
    // handle.
    file_ = nullptr;
    if (status != 0) {
      error_ = std::string("cannot complete the file: ") + sf_error_number(status);
      return false;
    }
    return true;
  }

 private:
  SNDFILE* file_;
};

// Signed 16-bit little-endian, whatever the machine's order.
class RawSink : public Sink {
 public:
  RawSink(station::FileDescriptor fd, bool is_stdout) : fd_(std::move(fd)), stdout_(is_stdout) {}
  ~RawSink() override {
    // Standard output belongs to the process, so the descriptor is given up rather than closed
    // with the sink.
    if (stdout_) fd_.Release();
  }
  bool Write(const std::int16_t* samples, std::size_t count) override {
    bytes_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      // Through the unsigned type the bytes come out the same on any machine: -2 becomes 0xFFFE
      // and is written as FE, FF.
      const auto v = static_cast<std::uint16_t>(samples[i]);
      bytes_[2 * i] = static_cast<char>(v & 0xFF);
      bytes_[2 * i + 1] = static_cast<char>(v >> 8);
    }
    for (std::size_t at = 0; at < bytes_.size();) {
      // write may take fewer bytes than asked, as on a pipe, so the loop goes on from where it
      // stopped.
      const ssize_t n = ::write(fd_.get(), bytes_.data() + at, bytes_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Tells a reader that closed its end of the pipe from other failures. EPIPE is seen only
        // if SIGPIPE does not end the process first.
        gone_ = errno == EPIPE;
        error_ = std::string("cannot write: ") + std::strerror(errno);
        return false;
      }
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Close() override {
    if (stdout_) return true;
    // Released before closing, so fd_ does not close the same number again. close can still report
    // an earlier write that failed.
    if (::close(fd_.Release()) != 0) {
      error_ = std::string("cannot complete the file: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  bool reader_gone() const override { return gone_; }

 private:
  station::FileDescriptor fd_;
  bool stdout_;
  bool gone_ = false;
  std::vector<char> bytes_;
};

class DeviceSink : public Sink {
 public:
  explicit DeviceSink(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~DeviceSink() override {
    if (pcm_) snd_pcm_close(pcm_);
  }
  bool Write(const std::int16_t* samples, std::size_t count) override {
    while (count > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, count);
      if (n == -EAGAIN) continue;
      if (n < 0) {
        // An underrun (the machine was too busy) loses samples but the play goes on.
        n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        // snd_pcm_recover handles an underrun or a suspend and hands other errors back. After a
        // recovery samples has not moved, so the same block is offered again.
        if (n < 0) {
          error_ = std::string("cannot play: ") + snd_strerror(static_cast<int>(n));
          return false;
        }
        continue;
      }
      // The device may take only part of the block. With one channel a frame is one sample, so n
      // moves the pointer and the count alike.
      samples += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Close() override {
    // Waits until the queued samples have been played; closing at once would cut off up to the 0.2
    // s in the buffer.
    snd_pcm_drain(pcm_);
    const int status = snd_pcm_close(pcm_);
    pcm_ = nullptr;
    if (status < 0) {
      error_ = std::string("cannot close: ") + snd_strerror(status);
      return false;
    }
    return true;
  }
  // Writes block while the device's buffer is full, so the device itself sets the speed.
  bool paced() const override { return true; }

 private:
  snd_pcm_t* pcm_;
};

}  // namespace

std::unique_ptr<Sink> OpenFileSink(const std::string& file, unsigned rate, std::string& error) {
  if (file == "-") return std::make_unique<RawSink>(station::FileDescriptor(STDOUT_FILENO), true);
  const bool wav = EndsWith(file, ".wav");
  const bool flac = EndsWith(file, ".flac");
  SF_INFO info{};
  // Checked before the file is created, so a rate the format cannot take leaves no file behind.
  if (wav || flac) {
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = (wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info)) {
      error = "this sample rate cannot be written as " + std::string(wav ? "WAV" : "FLAC");
      return nullptr;
    }
  }
  // Often in the station folder: a link or another user's file planted at the name is
  // refused, never written through.
  station::FileError refused;
  station::FileDescriptor fd = station::CreateOwnFile(file, 0666, refused);
  if (!fd.valid()) {
    error = "cannot write: " + refused.why();
    return nullptr;
  }
  if (!wav && !flac) return std::make_unique<RawSink>(std::move(fd), false);
  SNDFILE* handle = sf_open_fd(fd.get(), SFM_WRITE, &info, SF_TRUE);
  if (!handle) {
    // There is no handle to ask after a failed open; a null one gives libsndfile's error for that
    // open.
    error = std::string("cannot write: ") + sf_strerror(nullptr);
    return nullptr;
  }
  fd.Release();  // closed with the sound file
  return std::make_unique<SoundFileSink>(handle);
}

std::unique_ptr<Sink> OpenDeviceSink(const std::string& name, unsigned rate, std::string& error) {
  snd_pcm_t* pcm = nullptr;
  // Mode 0 opens the device in blocking mode, which the pacing of DeviceSink relies on.
  int status = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (status < 0) {
    error = std::string("cannot open the sound device: ") + snd_strerror(status);
    return nullptr;
  }
  // No resampling: a converter would smear the 57 kHz subcarrier. 0.2 s of buffer.
  status = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 0,
                              200000);
  if (status < 0) {
    // No sink owns the device yet, so it has to be closed by hand here.
    snd_pcm_close(pcm);
    error = "the sound device does not take mono 16-bit samples at " + std::to_string(rate) +
            " Hz: " + snd_strerror(status);
    return nullptr;
  }
  return std::make_unique<DeviceSink>(pcm);
}

}  // namespace rdsplay
