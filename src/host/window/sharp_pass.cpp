/*
 * Each frame is one four-cornered quad drawn by one of three shader programs, chosen by the look
 * and by whether the enlargement fills the area exactly. Create makes the context, function table,
 * programs, corner array and texture, and leaves the array and texture bound for the object's
 * life, so a frame sets only what changes. Draw and DrawEnlargedOnCpu fill staging_ and hand it to
 * DrawPixels, which uploads it and records its size, scale and look. Redraw works from that record
 * alone, so ReadPixels can repeat the picture without a painter. The OpenGL calls rely on this
 * object's context being the current one.
 */
#include "sharp_pass.h"

#include <SDL.h>
// Every function declared, for its type alone: each is called through a pointer SDL
// looks up, and none is linked.
#define GL_GLEXT_PROTOTYPES
#include <SDL_opengl.h>

#include <algorithm>
#include <type_traits>

#include "crt_shader.h"
#include "sharp_shader.h"

namespace host {
namespace {

// The corners are clip coordinates already. Nothing is handed on to the fragment shader, which is
// why Redraw gives the area's top left as a uniform.
constexpr const char* kVertexShader = R"(#version 120
attribute vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }
)";

// At whole factors every pixel is the dot under its centre: a plain nearest copy, which
// the software rasterizer runs faster than any shader that computes.
constexpr const char* kCopyVertexShader = R"(#version 120
attribute vec2 corner;
varying vec2 place;
void main() {
  place = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
  gl_Position = vec4(corner, 0.0, 1.0);
}
)";
// `place` is (0, 0) at corner (-1, 1), the top left, and (1, 1) at the bottom right. The vertex
// shader turns y over because the texture's first row is the picture's top one.
constexpr const char* kCopyFragmentShader = R"(#version 120
uniform sampler2D dots;
varying vec2 place;
void main() { gl_FragColor = texture2D(dots, place); }
)";

// Bottom left, bottom right, top left, top right: the order a triangle strip needs to cover the
// viewport. OpenGL keeps the address and reads the corners at each draw, so the array must outlive
// the context's use of it.
constexpr GLfloat kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};

}  // namespace

// The OpenGL functions the pass calls, each once: a pointer of its declared type for
// each, looked up through SDL.
#define INTRO_GL_FUNCTIONS(X)                                                                               \
  X(BindTexture) X(Clear) X(ClearColor) X(DeleteTextures) X(DrawArrays) X(GenTextures) X(PixelStorei)      \
  X(ReadPixels) X(TexImage2D) X(TexParameteri) X(TexSubImage2D) X(Viewport) X(AttachShader)                \
  X(BindAttribLocation) X(CompileShader) X(CreateProgram) X(CreateShader) X(DeleteProgram) X(DeleteShader) \
  X(EnableVertexAttribArray) X(GetProgramInfoLog) X(GetProgramiv) X(GetShaderInfoLog) X(GetShaderiv)       \
  X(GetUniformLocation) X(LinkProgram) X(ShaderSource) X(Uniform1f) X(Uniform1i) X(Uniform2f)              \
  X(UniformMatrix3fv) X(UseProgram) X(VertexAttribPointer)

// The function pointers and uniform locations of one context. A location of -1, for a uniform the
// shader compiler dropped, is ignored by the glUniform calls.
struct SharpPass::Gl {
// BindTexture becomes `decltype(&glBindTexture) BindTexture = nullptr;`. The operand of decltype
// is not evaluated, so the declared function is never linked.
#define INTRO_GL_POINTER(name) decltype(&gl##name) name = nullptr;
  INTRO_GL_FUNCTIONS(INTRO_GL_POINTER)
#undef INTRO_GL_POINTER

  GLint per_dot = -1, scale = -1, per_scale = -1, step = -1, top_left = -1;
  // The CRT look's uniforms.
  struct Crt {
    GLint dots_size = -1, top_left = -1, dots_per_px = -1, down_per_px = -1, rows_per_line = -1, beams = -1,
          spot = -1, dim_beam = -1, triad = -1, grille = -1, phosphors = -1;
  } crt;

  // Looks every function up; the name of the first one missing, or empty.
  std::string Load() {
    // The lookup goes on after a miss but keeps the first name only. An empty string means that
    // every pointer is set.
    std::string missing;
    const auto load = [&missing](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(SDL_GL_GetProcAddress(name));
      if (function == nullptr && missing.empty()) missing = name;
    };
#define INTRO_GL_LOAD(name) load(name, "gl" #name);
    INTRO_GL_FUNCTIONS(INTRO_GL_LOAD)
#undef INTRO_GL_LOAD
    return missing;
  }

  // A compiled shader of `kind` into `shader`, or the compiler's complaint.
  std::string Compile(GLenum kind, const char* source, GLuint& shader) const {
    // `shader` is set even when compiling fails, so the caller has to delete it either way.
    shader = CreateShader(kind);
    ShaderSource(shader, 1, &source, nullptr);
    CompileShader(shader);
    GLint compiled = GL_FALSE;
    GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return {};
    char log[512] = {};
    GetShaderInfoLog(shader, sizeof log, nullptr, log);
    // An empty string means success to the caller, so a failure with an empty log needs words of
    // its own.
    return log[0] != '\0' ? log : "it does not compile";
  }

  // The two shaders linked into `program`, their corners in attribute 0; or the
  // complaint.
  std::string Link(const char* vertex_source, const char* fragment_source, GLuint& program) const {
    // A failed vertex shader leaves `fragment` at 0, which DeleteShader ignores. `program` is made
    // even on failure, and the destructor deletes it.
    GLuint vertex = 0, fragment = 0;
    std::string error = Compile(GL_VERTEX_SHADER, vertex_source, vertex);
    if (error.empty()) error = Compile(GL_FRAGMENT_SHADER, fragment_source, fragment);
    program = CreateProgram();
    AttachShader(program, vertex);
    AttachShader(program, fragment);
    // A binding takes effect only at the next link, so it must come before LinkProgram. With
    // attribute 0 in all three programs, one corner array serves them all.
    BindAttribLocation(program, 0, "corner");
    if (error.empty()) {
      LinkProgram(program);
      GLint linked = GL_FALSE;
      GetProgramiv(program, GL_LINK_STATUS, &linked);
      if (linked != GL_TRUE) {
        char log[512] = {};
        GetProgramInfoLog(program, sizeof log, nullptr, log);
        error = log[0] != '\0' ? log : "they do not link";
      }
    }
    // A shader attached to a program is only marked here and goes when the program does.
    DeleteShader(vertex);
    DeleteShader(fragment);
    return error;
  }
};

// On every early return `pass` goes out of scope, and the destructor frees whatever had been made
// by then; `made` stays empty.
Status SharpPass::Create(SDL_Window* window, std::unique_ptr<SharpPass>& made) {
  made.reset();
  std::unique_ptr<SharpPass> pass(new SharpPass);
  pass->window_ = window;
  pass->context_ = SDL_GL_CreateContext(window);
  if (pass->context_ == nullptr) return Status::NoDisplay("no OpenGL context: " + QuotedUnlessPrintable(SDL_GetError()));
  pass->gl_ = std::make_unique<Gl>();
  Gl& gl = *pass->gl_;
  if (const std::string missing = gl.Load(); !missing.empty()) {
    return Status::NoDisplay("OpenGL has no " + missing);
  }
  // GLSL wants #version ahead of everything but blanks and comments, so it is put in front of the
  // shader's text.
  const std::string fragment_shader = std::string("#version 120") + present::kSharpFragmentShader;
  const std::string crt_shader = std::string("#version 120") + present::kCrtFragmentShader;
  std::string error = gl.Link(kVertexShader, fragment_shader.c_str(), pass->program_);
  if (error.empty()) error = gl.Link(kCopyVertexShader, kCopyFragmentShader, pass->copy_program_);
  if (error.empty()) error = gl.Link(kVertexShader, crt_shader.c_str(), pass->crt_program_);
  if (!error.empty()) return Status::NoDisplay("OpenGL cannot make the window's shaders: " + error);

  // glUniform acts on the program in use, so each program is selected before its uniforms are set.
  // The sampler's 0 is the texture unit active by default, where the texture is bound below.
  gl.UseProgram(pass->copy_program_);
  gl.Uniform1i(gl.GetUniformLocation(pass->copy_program_, "dots"), 0);
  gl.UseProgram(pass->program_);
  gl.Uniform1i(gl.GetUniformLocation(pass->program_, "dots"), 0);
  gl.per_dot = gl.GetUniformLocation(pass->program_, "per_dot");
  gl.scale = gl.GetUniformLocation(pass->program_, "scale");
  gl.per_scale = gl.GetUniformLocation(pass->program_, "per_scale");
  gl.step = gl.GetUniformLocation(pass->program_, "step");
  gl.top_left = gl.GetUniformLocation(pass->program_, "top_left");
  gl.UseProgram(pass->crt_program_);
  const GLuint crt = pass->crt_program_;
  gl.Uniform1i(gl.GetUniformLocation(crt, "dots"), 0);
  Gl::Crt& u = gl.crt;
  for (auto [location, name] : {std::pair{&u.dots_size, "dots_size"}, {&u.top_left, "top_left"},
                                {&u.dots_per_px, "dots_per_px"}, {&u.down_per_px, "down_per_px"},
                                {&u.rows_per_line, "rows_per_line"}, {&u.beams, "beams"}, {&u.spot, "spot"},
                                {&u.dim_beam, "dim_beam"}, {&u.triad, "triad"}, {&u.grille, "grille"},
                                {&u.phosphors, "phosphors"}}) {
    *location = gl.GetUniformLocation(crt, name);
  }
  gl.EnableVertexAttribArray(0);
  // With no buffer object bound, the pointer is the address of kQuad itself.
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
  gl.GenTextures(1, &pass->texture_);
  gl.BindTexture(GL_TEXTURE_2D, pass->texture_);
  // Without clamping, a linear fetch at the picture's border would mix in dots from the opposite
  // edge.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows of 4-byte pixels meet this alignment at any width, so they lie in memory without padding,
  // as staging_ and ReadPixels lay them out.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ClearColor(0, 0, 0, 1);
  // The same hint as SDL's renderers: wait for the monitor's retrace unless told not to.
  SDL_GL_SetSwapInterval(SDL_GetHintBoolean(SDL_HINT_RENDER_VSYNC, SDL_TRUE) ? 1 : 0);
  made = std::move(pass);
  return Status::Ok();
}

// Also runs on a half-made object: the pointers may be null after a failed Load, and names still 0
// were never made. The context goes last, since the deletions need it.
SharpPass::~SharpPass() {
  if (context_ == nullptr) return;
  if (gl_ != nullptr && gl_->DeleteTextures != nullptr && texture_ != 0) gl_->DeleteTextures(1, &texture_);
  if (gl_ != nullptr && gl_->DeleteProgram != nullptr) {
    if (program_ != 0) gl_->DeleteProgram(program_);
    if (copy_program_ != 0) gl_->DeleteProgram(copy_program_);
    if (crt_program_ != 0) gl_->DeleteProgram(crt_program_);
  }
  SDL_GL_DeleteContext(context_);
}

void SharpPass::OutputSize(int& width, int& height) const { SDL_GL_GetDrawableSize(window_, &width, &height); }

void SharpPass::Draw(const present::TexturePainter& painter, const present::Rect& area) {
  // The painter takes its row length in bytes: 320 dots make 1280.
  staging_.resize(static_cast<size_t>(painter.dots_wide()) * painter.dots_high());
  painter.WriteDotsArgb(staging_.data(), painter.dots_wide() * static_cast<int>(sizeof(uint32_t)));
  DrawPixels(staging_.data(), painter.dots_wide(), painter.dots_high(), painter.scale(), area,
             painter.look() == present::Look::Crt);
}

void SharpPass::DrawEnlargedOnCpu(const present::TexturePainter& painter, const present::Rect& area) {
  // The enlargement as the pass's texture, enlarged no further: the linear pass alone.
  staging_.resize(static_cast<size_t>(painter.width()) * painter.height());
  painter.WriteArgb(staging_.data(), painter.width() * static_cast<int>(sizeof(uint32_t)));
  DrawPixels(staging_.data(), painter.width(), painter.height(), present::Scale{}, area, false);
}

void SharpPass::DrawPixels(const uint32_t* argb, int width, int height, present::Scale scale, const present::Rect& area,
                           bool crt) {
  const Gl& gl = *gl_;
  // Storage is made anew only when the size changes, as between 320x200 and 720x400. Its contents
  // are undefined until the upload that follows.
  if (width != texture_width_ || height != texture_height_) {
    // Stored in the pixels' own byte order (BGRA in memory), so that an upload is a copy.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    texture_width_ = width;
    texture_height_ = height;
  }
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
  // Redraw reads these, so they must be set before it is called.
  scale_ = scale;
  crt_ = crt;
  drawn_ = true;
  Redraw(area);
}

void SharpPass::Redraw(const present::Rect& area) {
  const Gl& gl = *gl_;
  int width = 0, height = 0;
  OutputSize(width, height);
  // Black around the picture, when there is room around it.
  if (!drawn_ || area.w < width || area.h < height) {
    gl.Viewport(0, 0, width, height);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  // With no picture the window stays black. An empty area must stop here too, as its width and
  // height are divisors below.
  if (!drawn_ || area.w <= 0 || area.h <= 0) return;
  // In a drawable 1000 high, an area at y 100 and 750 high has its bottom at 150.
  const int bottom = height - area.y - area.h;  // OpenGL counts rows from the bottom
  gl.Viewport(area.x, bottom, area.w, area.h);
  // Dots of 320x200 at scale 5 by 6 fill a 1600x1200 area exactly. At 1280x960 no whole factor
  // takes 200 rows to 960, so the sharp pass draws it.
  const bool whole = !crt_ && texture_width_ * scale_.x == area.w && texture_height_ * scale_.y == area.h;
  const unsigned program = crt_ ? crt_program_ : whole ? copy_program_ : program_;
  // in_use_ starts at 0, which names no program, so the first picture always sets both. The filter
  // belongs to the one texture the programs share and must change along with them.
  if (program != in_use_) {
    // The sharp pass mixes dots in one linear fetch; the others take each dot whole.
    const GLint filter = program == program_ ? GL_LINEAR : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.UseProgram(program);
    in_use_ = program;
  }
  if (crt_) {
    // Worked out at every draw, since the area may have changed since the last one.
    const present::CrtSetup s = present::CrtFor(area.w, area.h, texture_width_, texture_height_);
    const Gl::Crt& u = gl.crt;
    gl.Uniform2f(u.dots_size, static_cast<GLfloat>(s.dots_wide), static_cast<GLfloat>(s.dots_high));
    // The area's top edge counted from the bottom: with height 1000 and area.y 100, it is 900.
    gl.Uniform2f(u.top_left, static_cast<GLfloat>(area.x), static_cast<GLfloat>(height - area.y));
    gl.Uniform1f(u.dots_per_px, s.dots_per_px);
    gl.Uniform1f(u.down_per_px, s.down_per_px);
    gl.Uniform1f(u.rows_per_line, s.rows_per_line);
    gl.Uniform1f(u.beams, s.beams ? 1.0f : 0.0f);
    gl.Uniform2f(u.spot, s.spot_x, s.spot_y);
    gl.Uniform1f(u.dim_beam, s.dim_beam);
    gl.Uniform1f(u.triad, static_cast<GLfloat>(s.triad));
    gl.Uniform1f(u.grille, s.grille);
    gl.UniformMatrix3fv(u.phosphors, 1, GL_TRUE, s.phosphors);  // given row by row
  } else if (!whole) {
    gl.Uniform2f(gl.per_dot, 1.0f / static_cast<GLfloat>(texture_width_), 1.0f / static_cast<GLfloat>(texture_height_));
    gl.Uniform2f(gl.scale, static_cast<GLfloat>(scale_.x), static_cast<GLfloat>(scale_.y));
    gl.Uniform2f(gl.per_scale, 1.0f / static_cast<GLfloat>(scale_.x), 1.0f / static_cast<GLfloat>(scale_.y));
    // Enlarged dots per window pixel: 320 dots at scale 5 across an area 1440 wide give 1600 /
    // 1440, about 1.11. The division is done in double and rounded once, to float.
    gl.Uniform2f(gl.step, static_cast<GLfloat>(static_cast<double>(texture_width_) * scale_.x / area.w),
                 static_cast<GLfloat>(static_cast<double>(texture_height_) * scale_.y / area.h));
    gl.Uniform2f(gl.top_left, static_cast<GLfloat>(area.x), static_cast<GLfloat>(height - area.y));
  }
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void SharpPass::Present() { SDL_GL_SwapWindow(window_); }

std::vector<uint32_t> SharpPass::ReadPixels(const present::Rect& area, int& width, int& height) {
  // A swap leaves the back buffer undefined, so the picture is drawn again before it is read. The
  // result covers the whole drawable, black borders included, not just `area`.
  Redraw(area);
  OutputSize(width, height);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  gl_->ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  // OpenGL's rows run from the bottom up.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    // Swapping pairs from the outside in leaves the middle row of an odd height alone: of 5 rows,
    // 0 and 4 change places, then 1 and 3.
    std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(top) * width,
                     pixels.begin() + static_cast<ptrdiff_t>(top + 1) * width,
                     pixels.begin() + static_cast<ptrdiff_t>(bottom) * width);
  }
  return pixels;
}

}  // namespace host
