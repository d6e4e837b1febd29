// The factory programs: the one table that fills the ROM banks of both sets and names them
// in the two factory bank texts.
//
// `sets.wq5` and `sets.wq3` each hold 192 programs, filled in order into B11..B88, C11..C88,
// D11..D88. Bank B holds the classic sounds, C the expressive and modulated ones, D effects
// and layered sounds. WQ-3 shares bank B's designs with WQ-5 (turned into its shaping by
// tools/records.js); its banks C and D are its own, built on the rise/width/fall amounts that
// every WQ-3 DCO has at once.
//
// An entry is a set-neutral description; tools/records.js turns it into a WQ-5 record
// (24 bytes) or a WQ-3 record (32 bytes). Fields left out take the values of `base`. Pot-like
// values are 0..255 as the firmware stores them. Handy scales (firmware/README.md, Laws):
//   times   T(p) = 2 ms x 5000^(p/255): 60 15 ms, 100 56 ms, 140 0.22 s, 160 0.42 s,
//           180 0.8 s, 200 1.6 s, 220 3.1 s
//   cutoff  about 21 kHz x 2^((x - 255)/25.6): 77 165 Hz, 102 330 Hz, 128 660 Hz,
//           153 1.3 kHz, 179 2.6 kHz, 204 5.2 kHz; the filter envelope runs
//           RELEASE LEVEL -> PEAK -> CUTOFF (the sustain) -> RELEASE LEVEL
//   LFO     0.15 Hz x 2^(7.4 p/255): 60 0.5 Hz, 120 1.7 Hz, 150 3.1 Hz, 175 5 Hz, 200 8.4 Hz
//   detune  (byte - 128)/256 semitone on DCO 2 (WQ-3: `detune1` on DCO 1 as well)
'use strict';

const base = {
  category: 'Keys',
  glide: 0, detune: 128, detune1: 128, lfoDepth: 0, lfoRate: 128,
  footage: 1,            // 0 16', 1 8', 2 4', 3 2'
  glideOn: false, keyTrack: true, lfoWave: 2,   // 0 ramp up, 1 ramp down, 2 triangle, 3 square
  lfoDest: { pitch: false, shape: false, filter: false, amp: false },
  wheels: { bendPitch: true, bendFilter: false, modLfo: true, modFilter: false },
  dco1: { type: 'rise', amount: 0 },
  dco2: { type: 'rise', amount: 0 },
  ampAttack: 0, ampDecay: 120, ampRelease: 90, ampPeak: 230, ampSustain: 200,
  noise: 0,
  filterAttack: 0, filterDecay: 120, filterRelease: 90,
  filterPeak: 220, cutoff: 170, filterReleaseLevel: 120,
  resonance: 0,
};

// ---- waves ----
// WQ-5 types: RISE (saw up at 0 .. triangle at 255), FALL (saw down .. triangle),
// WIDTH (narrowest pulse at 0 .. square at 255; DCO 1 gives a square from 128 up, a narrow
// pulse below).
const saw = (a = 0) => ({ type: 'rise', amount: a });
const down = (a = 0) => ({ type: 'fall', amount: a });
const pw = (a) => ({ type: 'width', amount: a });
const sq = pw(255);
const tri = saw(255);
// WQ-3: the three amounts of one DCO (0 = sharpest): rise time, pulse width, fall time.
// `type` only matters if the program ever played on WQ-5.
const w3 = (rise, width, fall) => ({ type: width < 200 ? 'width' : 'rise', amount: width < 200 ? width : fall,
  shape3: { rise, width, fall } });

// ---- envelopes, LFO, routings ----
const amp = (a, d, s, r, peak = 230) => ({ ampAttack: a, ampDecay: d, ampSustain: s, ampRelease: r, ampPeak: peak });
// cutoff is the filter's sustain; level its start and end (RELEASE LEVEL).
const vcf = (cutoff, peak, a, d, r, level) => ({ cutoff, filterPeak: peak, filterAttack: a, filterDecay: d,
  filterRelease: r, filterReleaseLevel: level });
const waves = { up: 0, down: 1, tri: 2, square: 3 };
// lfo(rate, depth, 'tri', 'pitch+filter')
function lfo(rate, depth, wave, dests) {
  const lfoDest = {};
  for (const d of dests.split('+')) {
    if (!(d in base.lfoDest)) throw new Error(`unknown LFO destination ${d}`);
    lfoDest[d] = true;
  }
  if (!(wave in waves)) throw new Error(`unknown LFO wave ${wave}`);
  return { lfoRate: rate, lfoDepth: depth, lfoWave: waves[wave], lfoDest };
}
const vibrato = (rate, depth) => lfo(rate, depth, 'tri', 'pitch');
// Wheel routings: pitch wheel to pitch / to filter, mod wheel to LFO / to filter.
function wheels(spec) {
  const w = { bendPitch: false, bendFilter: false, modLfo: false, modFilter: false };
  for (const k of spec.split('+')) {
    if (!(k in w)) throw new Error(`unknown wheel routing ${k}`);
    w[k] = true;
  }
  return { wheels: w };
}
const glide = (time) => ({ glideOn: true, glide: time });
const clampPot = (v) => Math.max(0, Math.min(255, v));

// ---- families: the usual envelope and filter shapes of each kind of sound ----
// Every program still gives its own waves and the values that make it what it is.
function bass(name, dco1, dco2, cutoff, peak, decay, o = {}) {
  return { name, category: 'Bass', footage: 0, dco1, dco2, ...amp(0, decay + 30, 205, 55, 235),
    ...vcf(cutoff, peak, 0, decay, 70, clampPot(cutoff - 30)), ...o };
}
function brass(name, dco1, dco2, cutoff, peak, attack, o = {}) {
  return { name, category: 'Brass', dco1, dco2, detune: 134, ...amp(attack, 140, 215, 115),
    ...vcf(cutoff, peak, attack + 35, 150, 115, clampPot(cutoff - 45)), ...o };
}
function lead(name, dco1, dco2, cutoff, o = {}) {
  return { name, category: 'Lead', dco1, dco2, ...amp(8, 130, 220, 95), ...vcf(cutoff, clampPot(cutoff + 25), 0, 140, 95,
    clampPot(cutoff - 30)), ...vibrato(176, 0), ...o };
}
function keys(name, dco1, dco2, cutoff, decay, o = {}) {
  return { name, category: 'Keys', dco1, dco2, ...amp(0, decay, 110, 125, 235),
    ...vcf(cutoff, clampPot(cutoff + 40), 0, decay - 10, 115, clampPot(cutoff - 50)), ...o };
}
function pluck(name, dco1, dco2, cutoff, decay, o = {}) {
  return { name, category: 'Pluck', dco1, dco2, ...amp(0, decay, 0, decay - 5, 235),
    ...vcf(cutoff, clampPot(cutoff + 70), 0, decay - 25, 100, clampPot(cutoff - 40)), ...o };
}
function organ(name, dco1, dco2, footage, cutoff, o = {}) {
  return { name, category: 'Organ', dco1, dco2, footage, ...amp(4, 60, 255, 40, 255),
    ...vcf(cutoff, cutoff, 0, 60, 40, cutoff), ...o };
}
function bell(name, dco1, dco2, footage, decay, o = {}) {
  return { name, category: 'Bells', dco1, dco2, footage, detune: 150, ...amp(0, decay, 0, decay - 4, 235),
    ...vcf(190, 225, 0, decay - 20, decay - 10, 170), resonance: 70, ...o };
}
function pad(name, dco1, dco2, attack, cutoff, o = {}) {
  return { name, category: 'Pad', dco1, dco2, detune: 138, ...amp(attack, 170, 220, 190, 225),
    ...vcf(cutoff, clampPot(cutoff + 30), attack + 10, 190, 190, clampPot(cutoff - 35)), ...o };
}
function fx(name, dco1, dco2, o = {}) {
  return { name, category: 'FX', dco1, dco2, ...o };
}

// =============================================================================================
// WQ-5 bank B: the classic sounds.
const wq5B = [
  // Leads
  // B11, the first program a new instance plays: the plain starting point, `base` as it stands.
  { name: 'Init Saw', category: 'Lead' },
  lead('Classic Lead', saw(), saw(), 165, { detune: 136, resonance: 70 }),
  lead('Square Lead', sq, sq, 160, { detune: 133, ...vibrato(172, 18) }),
  lead('Solo Saw', saw(), down(), 185, { detune: 140, ...glide(95), resonance: 40 }),
  lead('Reed Lead', pw(70), saw(40), 140, { filterPeak: 175, resonance: 60, ...vibrato(168, 22) }),
  lead('Thin Pulse', pw(20), pw(30), 175, { detune: 131 }),
  lead('Mono Glide', saw(), pw(200), 150, { ...glide(120), resonance: 95, filterPeak: 190 }),
  lead('Whistle', tri, tri, 200, { footage: 2, ...amp(30, 120, 230, 90), ...vibrato(180, 26) }),
  // Basses
  bass('Fat Bass', saw(), saw(), 110, 190, 95, { detune: 136 }),
  bass('Round Bass', tri, sq, 105, 140, 110),
  bass('Pulse Bass', pw(40), pw(60), 115, 180, 100, { resonance: 40 }),
  bass('Rubber Bass', down(), sq, 85, 200, 85, { resonance: 120 }),
  bass('Deep Sub', tri, tri, 120, 125, 140, { ...amp(0, 150, 230, 60, 240) }),
  bass('Funk Bass', sq, down(30), 95, 215, 75, { resonance: 80, footage: 1 }),
  bass('Square Bass', sq, sq, 100, 160, 105, { detune: 131 }),
  bass('Soft Bass', saw(180), tri, 95, 130, 120, { ...amp(10, 140, 210, 70) }),
  bass('Punch Bass', saw(), pw(120), 100, 230, 70, { resonance: 50, ...amp(0, 90, 180, 50, 240) }),
  // Brass
  brass('Brass Section', saw(), saw(), 150, 230, 70),
  brass('Soft Brass', saw(60), saw(60), 135, 190, 90, { detune: 132 }),
  brass('Bright Horns', saw(), saw(), 175, 245, 55, { detune: 138 }),
  brass('Trumpet Swell', saw(), pw(200), 140, 220, 120, { ...vibrato(170, 12) }),
  brass('Brass Stab', saw(), down(20), 140, 240, 40, { ...amp(35, 120, 120, 80), filterDecay: 120 }),
  brass('Poly Brass', saw(), saw(), 160, 235, 75, { detune: 142 }),
  brass('French Horn', saw(120), tri, 115, 175, 95, { footage: 0, ...amp(85, 150, 215, 120) }),
  // Keys
  keys('E-Piano', tri, saw(200), 150, 175, { detune: 134 }),
  keys('Clavinet', pw(30), pw(50), 160, 135, { resonance: 80, ...amp(0, 135, 60, 60, 235) }),
  keys('Soft Keys', tri, saw(150), 140, 170),
  keys('Poly Keys', saw(), down(60), 150, 160, { detune: 136 }),
  keys('Harpsi Keys', pw(15), saw(), 190, 150, { footage: 2, ...amp(0, 150, 40, 100) }),
  keys('Wurly', sq, tri, 135, 165, { resonance: 55 }),
  keys('Toy Piano', pw(50), tri, 185, 140, { footage: 2, detune: 146 }),
  keys('Hollow Keys', sq, pw(200), 130, 170, { detune: 132 }),
  // Plucks
  pluck('Pluck', saw(), saw(), 90, 150),
  pluck('Harp Pluck', tri, down(120), 120, 170, { footage: 2 }),
  pluck('Koto', pw(45), saw(), 130, 145, { resonance: 95, detune: 132 }),
  pluck('Guitar Pluck', down(), pw(90), 105, 160, { detune: 134 }),
  pluck('Pizzicato', saw(), saw(), 100, 130, { detune: 138, ...amp(0, 130, 0, 110, 240) }),
  pluck('Banjo', pw(25), pw(35), 150, 135, { footage: 2, resonance: 60 }),
  pluck('Muted Pluck', sq, saw(), 70, 140, { filterPeak: 135 }),
  // Organs
  organ('Organ', sq, tri, 2, 200),
  organ('Jazz Organ', tri, sq, 1, 185, { detune: 130 }),
  organ('Church Organ', sq, sq, 0, 175, { detune: 134, ...amp(40, 60, 255, 130, 255) }),
  organ('Reed Organ', pw(60), saw(), 1, 160, { resonance: 40 }),
  organ('Combo Organ', sq, pw(80), 2, 215, { ...vibrato(182, 14) }),
  organ('Soft Flute', tri, tri, 2, 180, { ...amp(25, 60, 255, 60, 250), noise: 25 }),
  organ('Pipe 4ft', tri, pw(160), 2, 195, { ...amp(20, 60, 255, 90, 255), detune: 131 }),
  // Bells
  bell('Glass Bell', tri, pw(90), 2, 190, { resonance: 90, cutoff: 210 }),
  bell('Chime', tri, tri, 3, 180, { detune: 165 }),
  bell('Music Box', tri, pw(40), 3, 170, { detune: 140, resonance: 40 }),
  bell('Tubular Bell', pw(30), tri, 1, 205, { detune: 175 }),
  bell('Celesta', tri, sq, 2, 165, { detune: 136, resonance: 30 }),
  bell('Vibraphone', tri, tri, 1, 195, { detune: 132, ...lfo(165, 60, 'tri', 'amp') }),
  // Pads
  pad('Soft Pad', saw(), saw(), 150, 150, { detune: 134, ...vibrato(70, 40) }),
  pad('Warm Strings', saw(), down(), 135, 155, { detune: 142 }),
  pad('String Pad', saw(), saw(40), 120, 170, { detune: 146, ...vibrato(160, 12) }),
  pad('Choir Pad', pw(90), saw(150), 140, 140, { resonance: 85, noise: 20 }),
  pad('Slow Pad', saw(), tri, 170, 140, { ...amp(170, 180, 225, 200) }),
  pad('Glow Pad', sq, saw(), 145, 160, { detune: 140, ...vcf(160, 195, 175, 200, 190, 110) }),
  pad('Dark Pad', down(40), saw(), 150, 110, { detune: 144, filterPeak: 130 }),
  pad('Analog Pad', saw(), pw(160), 140, 150, { detune: 140, ...lfo(90, 50, 'tri', 'shape') }),
  // Effects
  fx('Noise Sweep', saw(), saw(), { noise: 200, ...amp(120, 120, 200, 190), ...vcf(60, 250, 200, 120, 90, 120),
    resonance: 160 }),
  fx('Wind', tri, tri, { noise: 230, ...amp(140, 150, 210, 200, 200), ...vcf(130, 150, 180, 190, 190, 100),
    resonance: 170, ...lfo(60, 120, 'tri', 'filter'), keyTrack: false }),
  fx('Laser Zap', saw(), sq, { footage: 2, ...amp(0, 140, 0, 120), ...vcf(90, 255, 0, 110, 90, 80), resonance: 210 }),
  fx('Surf', saw(), saw(), { noise: 240, ...amp(170, 200, 170, 210, 200), ...vcf(110, 175, 190, 200, 200, 90),
    ...lfo(40, 160, 'tri', 'filter+amp'), keyTrack: false, resonance: 60 }),
];

// WQ-5 bank C: expressive and modulated, the wheels and the LFO in play.
const expressive = wheels('bendPitch+modLfo+modFilter');
const wq5C = [
  // Leads
  lead('Vibrato Lead', saw(), saw(), 170, { ...vibrato(178, 45), detune: 134, ...expressive }),
  lead('Wah Lead', saw(), sq, 120, { ...lfo(150, 150, 'tri', 'filter'), resonance: 150, ...expressive }),
  lead('PWM Lead', pw(60), pw(90), 170, { ...lfo(120, 160, 'tri', 'shape'), ...wheels('bendPitch+modLfo') }),
  lead('Bent Lead', down(), saw(), 175, { ...wheels('bendPitch+bendFilter+modLfo'), ...vibrato(172, 30) }),
  lead('Glide Lead', saw(), saw(), 170, { ...glide(110), ...vibrato(140, 60), resonance: 60 }),
  lead('Flute Lead', tri, tri, 190, { footage: 2, noise: 45, ...amp(45, 120, 220, 100), ...vibrato(174, 30) }),
  lead('Sighing Lead', saw(100), pw(150), 130, { ...glide(140), ...vcf(130, 200, 140, 180, 120, 90), ...expressive }),
  lead('Soaring Lead', saw(), saw(), 185, { detune: 140, ...glide(90), ...lfo(168, 40, 'tri', 'pitch+filter'),
    resonance: 75 }),
  // Basses
  bass('Wah Bass', saw(), saw(), 95, 170, 110, { ...lfo(135, 140, 'tri', 'filter'), resonance: 130, ...expressive }),
  bass('PWM Bass', pw(40), pw(100), 110, 175, 105, { ...lfo(110, 170, 'tri', 'shape') }),
  bass('Acid Bass', down(), saw(), 75, 230, 90, { resonance: 190, ...glide(70), ...expressive }),
  bass('Glide Bass', saw(), sq, 105, 185, 100, { ...glide(100), detune: 134 }),
  bass('Wobble Bass', saw(), saw(), 100, 160, 130, { ...lfo(165, 200, 'tri', 'filter'), resonance: 110,
    detune: 138 }),
  bass('Talking Bass', sq, saw(), 90, 200, 140, { ...vcf(90, 200, 110, 150, 80, 60), resonance: 160 }),
  bass('Throb Bass', saw(), pw(70), 110, 170, 120, { ...lfo(190, 140, 'square', 'amp'), detune: 133 }),
  // Brass
  brass('Swell Brass', saw(), saw(), 140, 225, 140, { ...vcf(140, 225, 175, 180, 130, 90), ...expressive }),
  brass('Wah Brass', saw(), saw(), 135, 220, 75, { ...lfo(155, 110, 'tri', 'filter'), resonance: 90 }),
  brass('Vibrato Horns', saw(), saw(80), 150, 225, 80, { ...vibrato(172, 40), ...expressive }),
  brass('Growl Brass', down(), sq, 130, 240, 65, { resonance: 140, ...lfo(205, 60, 'tri', 'filter') }),
  brass('Fanfare', saw(), saw(), 170, 250, 50, { detune: 140, footage: 2, ...vibrato(178, 18) }),
  brass('Sforzando', saw(), saw(), 130, 250, 30, { ...amp(20, 110, 170, 130), ...vcf(125, 250, 40, 110, 120, 100),
    ...vibrato(166, 25) }),
  brass('Muted Trumpet', pw(90), saw(), 120, 180, 75, { resonance: 110, ...vibrato(176, 28),
    ...wheels('bendPitch+bendFilter+modLfo') }),
  // Keys
  keys('Tremolo Keys', tri, saw(180), 150, 175, { ...lfo(172, 110, 'tri', 'amp') }),
  keys('Phase Keys', saw(), down(), 150, 165, { detune: 152, ...lfo(95, 80, 'tri', 'filter'), resonance: 100 }),
  keys('Wah Clav', pw(25), pw(40), 130, 140, { ...lfo(150, 150, 'tri', 'filter'), resonance: 140,
    ...amp(0, 140, 70, 70) }),
  keys('Vibrato Piano', tri, saw(140), 145, 180, { ...vibrato(172, 35), detune: 133 }),
  keys('Pulse Keys', pw(70), pw(120), 160, 160, { ...lfo(100, 120, 'tri', 'shape') }),
  keys('Velvet Keys', saw(200), tri, 135, 185, { ...amp(25, 185, 130, 150), ...expressive }),
  keys('Wheel Keys', saw(), sq, 125, 165, { ...wheels('bendPitch+bendFilter+modLfo+modFilter'), resonance: 90 }),
  // Plucks
  pluck('Wah Pluck', saw(), saw(), 100, 160, { ...lfo(160, 130, 'tri', 'filter'), resonance: 120 }),
  pluck('PWM Pluck', pw(50), pw(110), 115, 155, { ...lfo(130, 180, 'tri', 'shape') }),
  pluck('Sitar Pluck', pw(10), saw(), 140, 175, { resonance: 170, detune: 141, ...vibrato(180, 20) }),
  pluck('Bent Pluck', saw(), sq, 110, 150, { ...wheels('bendPitch+bendFilter+modLfo'), resonance: 70 }),
  pluck('Reso Pluck', down(), saw(), 85, 155, { resonance: 200, detune: 131 }),
  pluck('Wobble Pluck', sq, saw(), 105, 170, { ...lfo(185, 120, 'tri', 'filter') }),
  pluck('Vibrato Harp', tri, saw(60), 130, 175, { footage: 2, ...vibrato(170, 40) }),
  // Organs
  organ('Leslie Organ', sq, tri, 2, 195, { ...lfo(190, 70, 'tri', 'pitch+amp'), detune: 133 }),
  organ('Vibrato Organ', tri, sq, 1, 190, { ...vibrato(180, 35) }),
  organ('Gospel Organ', sq, saw(200), 1, 200, { ...lfo(175, 60, 'tri', 'amp'), ...glide(40) }),
  organ('Tremolo Organ', sq, sq, 2, 185, { ...lfo(185, 120, 'tri', 'amp') }),
  organ('Theatre Organ', saw(180), sq, 0, 180, { ...vibrato(176, 50), detune: 138, ...amp(25, 60, 255, 110, 255) }),
  organ('Perc Organ', sq, tri, 2, 205, { ...amp(0, 130, 190, 50, 255), ...vcf(190, 240, 0, 120, 60, 180) }),
  organ('Calliope', tri, pw(150), 2, 210, { noise: 35, ...vibrato(184, 55) }),
  // Bells
  bell('Tremolo Bells', tri, pw(70), 2, 195, { ...lfo(178, 130, 'tri', 'amp') }),
  bell('Vibe Bells', tri, sq, 1, 190, { ...lfo(160, 90, 'tri', 'amp'), detune: 134 }),
  bell('Warble Chime', tri, tri, 3, 185, { detune: 170, ...vibrato(150, 40) }),
  bell('Gamelan', pw(20), tri, 1, 200, { detune: 184, resonance: 110 }),
  bell('Singing Bowl', tri, tri, 1, 215, { detune: 158, ...lfo(130, 70, 'tri', 'amp'), ...amp(30, 215, 0, 210) }),
  bell('Shimmer Bells', tri, pw(110), 3, 200, { ...lfo(205, 50, 'tri', 'pitch'), detune: 146 }),
  // Pads
  pad('PWM Strings', pw(80), pw(120), 140, 165, { ...lfo(105, 160, 'tri', 'shape'), detune: 140 }),
  pad('Breathing Pad', saw(), saw(), 150, 140, { ...lfo(50, 140, 'tri', 'filter+amp'), detune: 138 }),
  pad('Sweep Pad', saw(), saw(), 140, 150, { ...lfo(35, 180, 'tri', 'filter'), resonance: 130, detune: 142 }),
  pad('Vox Pad', pw(100), saw(120), 150, 135, { resonance: 120, noise: 30, ...vibrato(165, 20) }),
  pad('Ensemble', saw(), down(), 130, 165, { detune: 150, ...lfo(185, 25, 'tri', 'pitch') }),
  pad('Slow Phaser', saw(), saw(), 150, 150, { ...lfo(25, 150, 'tri', 'filter'), resonance: 170, detune: 136 }),
  pad('Tidal Pad', saw(80), pw(140), 165, 145, { ...lfo(20, 170, 'tri', 'filter+shape'), detune: 140 }),
  pad('Motion Pad', saw(), sq, 140, 155, { ...lfo(125, 130, 'up', 'filter'), resonance: 100 }),
  pad('Swell Strings', saw(), saw(), 175, 160, { detune: 146, ...expressive, ...amp(175, 180, 225, 195) }),
  pad('Ghost Pad', tri, saw(200), 165, 130, { noise: 60, ...lfo(70, 90, 'tri', 'pitch+filter'), resonance: 90 }),
  // Effects
  fx('Warbler', tri, tri, { ...lfo(150, 255, 'tri', 'pitch'), footage: 2, ...amp(20, 120, 230, 120),
    ...vcf(200, 210, 0, 120, 120, 190) }),
  fx('Alarm', sq, sq, { ...lfo(200, 255, 'square', 'pitch'), footage: 2, ...amp(0, 120, 220, 60),
    ...vcf(170, 180, 0, 120, 60, 160) }),
  fx('Helicopter', saw(), saw(), { noise: 150, ...lfo(210, 195, 'square', 'amp'), footage: 0,
    ...vcf(110, 120, 0, 120, 80, 100), keyTrack: false, ...amp(20, 120, 230, 120) }),
  fx('Bubbles', tri, sq, { ...lfo(215, 200, 'up', 'filter'), resonance: 215, ...vcf(120, 140, 0, 140, 100, 110),
    footage: 2, ...amp(10, 160, 200, 140) }),
  fx('UFO', tri, saw(), { ...lfo(190, 230, 'tri', 'pitch+filter'), resonance: 190, ...glide(170),
    ...vcf(140, 170, 60, 160, 150, 130), ...amp(60, 150, 220, 170) }),
];

// WQ-5 bank D: effects and layered sounds, DCOs set apart and noise in the mix.
const wq5D = [
  // Effects
  fx('Thunder', saw(), saw(), { footage: 0, noise: 255, ...amp(60, 210, 0, 210, 240), ...vcf(60, 140, 40, 210, 200, 40),
    resonance: 90, keyTrack: false }),
  fx('Ocean Waves', tri, tri, { noise: 250, ...lfo(30, 180, 'tri', 'filter+amp'), ...vcf(100, 150, 150, 200, 210, 70),
    ...amp(150, 200, 210, 210, 220), keyTrack: false }),
  fx('Rain', tri, tri, { noise: 210, ...vcf(200, 210, 0, 150, 150, 190), resonance: 60,
    ...lfo(230, 150, 'square', 'amp'), ...amp(90, 160, 200, 180), keyTrack: false }),
  fx('Steam', saw(), saw(), { noise: 240, ...amp(40, 190, 0, 160, 235), ...vcf(215, 230, 20, 190, 160, 150), resonance: 40 }),
  fx('Jet Flyby', down(), saw(), { noise: 230, ...vcf(80, 230, 205, 205, 200, 60), resonance: 195,
    ...amp(150, 205, 150, 205), keyTrack: false }),
  fx('Robot', sq, pw(30), { ...lfo(220, 255, 'square', 'filter'), resonance: 180, ...vcf(110, 130, 0, 120, 80, 100),
    ...amp(0, 120, 220, 80), footage: 0 }),
  fx('Sonar', tri, tri, { footage: 2, ...amp(0, 210, 0, 215, 240), resonance: 205, ...vcf(170, 200, 0, 190, 200, 150),
    detune: 134 }),
  fx('Space Drone', saw(), saw(), { footage: 0, detune: 160, ...lfo(45, 160, 'tri', 'filter+pitch'), resonance: 170,
    ...amp(170, 200, 230, 210, 215), ...vcf(110, 140, 180, 200, 200, 80) }),
  fx('Stutter Gate', saw(), sq, { ...lfo(225, 190, 'square', 'amp'), ...vcf(150, 190, 0, 150, 90, 120),
    ...amp(0, 120, 230, 80), detune: 140 }),
  fx('Geiger', tri, tri, { noise: 255, ...lfo(245, 185, 'up', 'amp'), ...vcf(230, 235, 0, 120, 80, 220),
    ...amp(0, 120, 230, 60), keyTrack: false }),
  fx('Static', pw(10), pw(5), { noise: 220, ...lfo(240, 180, 'square', 'filter'), ...vcf(170, 190, 0, 140, 100, 160),
    resonance: 110, ...amp(0, 130, 210, 90) }),
  fx('Zap Down', down(), down(), { ...amp(0, 120, 0, 110, 240), ...vcf(60, 255, 0, 125, 90, 50), resonance: 225,
    footage: 3 }),
  fx('Slide Tones', saw(), sq, { ...glide(215), footage: 0, ...amp(20, 150, 220, 200), ...vcf(170, 200, 0, 200, 200, 120),
    resonance: 130, ...lfo(200, 90, 'tri', 'pitch') }),
  fx('Metal Hit', pw(5), pw(15), { detune: 205, ...amp(0, 170, 0, 170, 240), ...vcf(160, 240, 0, 150, 150, 130),
    resonance: 200, footage: 0 }),
  // Pads
  pad('Layer Strings', saw(), pw(120), 140, 165, { detune: 156, ...lfo(180, 20, 'tri', 'pitch') }),
  pad('Noise Pad', saw(), saw(), 160, 140, { noise: 110, resonance: 110, detune: 142 }),
  pad('Atmosphere', tri, saw(), 175, 150, { noise: 70, ...lfo(40, 110, 'tri', 'filter'), resonance: 140,
    ...amp(175, 200, 220, 215) }),
  pad('Dark Matter', saw(), saw(), 165, 100, { footage: 0, detune: 162, resonance: 150, filterPeak: 140 }),
  pad('Glass Pad', tri, pw(60), 150, 190, { detune: 148, resonance: 120, ...lfo(160, 30, 'tri', 'pitch') }),
  pad('Wide Pad', down(), saw(), 145, 160, { detune: 170 }),
  pad('Frozen Pad', tri, tri, 175, 175, { footage: 2, detune: 152, noise: 40, ...lfo(205, 25, 'tri', 'pitch'),
    ...amp(175, 210, 220, 220) }),
  pad('Drone Pad', saw(), sq, 170, 130, { footage: 0, detune: 145, ...lfo(15, 200, 'tri', 'filter+shape'),
    ...amp(170, 200, 230, 215, 215), resonance: 80 }),
  pad('Cloud Pad', saw(160), saw(160), 170, 145, { detune: 155, noise: 50, ...lfo(55, 70, 'tri', 'amp') }),
  pad('Nebula', saw(), pw(90), 175, 135, { detune: 164, ...lfo(30, 170, 'down', 'filter+shape'), resonance: 160,
    ...amp(175, 210, 215, 220, 220) }),
  // Leads
  lead('Fat Unison', saw(), down(), 170, { detune: 152, resonance: 50 }),
  lead('Screamer', saw(), saw(), 150, { resonance: 200, filterPeak: 210, detune: 138, ...vibrato(180, 30) }),
  lead('Hollow Lead', tri, sq, 165, { detune: 139, resonance: 100, footage: 2 }),
  lead('Noisy Lead', saw(), saw(), 160, { noise: 120, resonance: 120, ...vibrato(175, 25) }),
  lead('Detuned Lead', saw(), pw(100), 175, { detune: 165, ...glide(80) }),
  lead('Chiptune', sq, pw(60), 230, { footage: 2, ...lfo(235, 100, 'square', 'pitch'), ...amp(0, 120, 220, 40) }),
  lead('Buzz Lead', pw(5), pw(10), 190, { detune: 147, resonance: 70 }),
  // Basses
  bass('Layer Bass', saw(), sq, 110, 190, 105, { detune: 150 }),
  bass('Noise Bass', saw(), saw(), 100, 200, 90, { noise: 90, resonance: 70 }),
  bass('Detuned Bass', saw(), down(), 105, 180, 110, { detune: 158 }),
  bass('Reso Bass', sq, saw(), 80, 215, 95, { resonance: 205 }),
  bass('Growl Bass', saw(), saw(), 95, 190, 120, { ...lfo(215, 130, 'tri', 'filter'), resonance: 150, detune: 136 }),
  bass('Sub Layer', tri, saw(), 110, 160, 130, { detune: 143, ...amp(0, 150, 225, 60, 240) }),
  bass('Zap Bass', saw(), pw(50), 85, 245, 65, { resonance: 215, ...amp(0, 100, 190, 50) }),
  // Brass
  brass('Layer Brass', saw(), pw(110), 155, 235, 70, { detune: 150 }),
  brass('Noisy Horns', saw(), saw(), 145, 225, 80, { noise: 60, resonance: 60 }),
  brass('Brass Pad', saw(), saw(), 140, 210, 150, { detune: 148, ...amp(150, 170, 225, 185) }),
  brass('Huge Brass', down(), saw(), 165, 250, 60, { detune: 160, footage: 0 }),
  brass('Rasp Brass', pw(20), saw(), 150, 240, 65, { resonance: 130, noise: 35 }),
  // Keys
  keys('Layer Keys', tri, saw(), 150, 170, { detune: 150 }),
  keys('Digital Keys', pw(10), pw(200), 180, 150, { footage: 2, resonance: 60, detune: 139 }),
  keys('Noisy Clav', pw(20), pw(45), 155, 140, { noise: 70, resonance: 100, ...amp(0, 140, 60, 60) }),
  keys('Detuned Keys', down(), saw(120), 150, 165, { detune: 164 }),
  keys('Crystal Keys', tri, pw(30), 175, 175, { footage: 2, detune: 157, resonance: 120 }),
  keys('Glass Keys', tri, tri, 185, 180, { detune: 146, resonance: 140, footage: 2 }),
  // Plucks
  pluck('Noise Pluck', saw(), saw(), 110, 145, { noise: 140, resonance: 80 }),
  pluck('Detuned Pluck', saw(), down(), 110, 160, { detune: 160 }),
  pluck('Zap Pluck', saw(), sq, 70, 140, { resonance: 215, filterPeak: 250 }),
  pluck('Space Pluck', tri, saw(), 125, 190, { detune: 152, ...lfo(170, 30, 'tri', 'pitch'), ...amp(0, 190, 0, 200) }),
  pluck('Hollow Pluck', sq, tri, 115, 165, { resonance: 150, detune: 137 }),
  // Organs
  organ('Layer Organ', sq, down(90), 1, 190, { detune: 150 }),
  organ('Wide Organ', sq, sq, 2, 195, { detune: 162, ...vibrato(175, 20) }),
  organ('Noise Organ', tri, sq, 2, 200, { noise: 80, resonance: 70 }),
  organ('Drone Organ', saw(), sq, 0, 170, { detune: 145, ...lfo(25, 100, 'tri', 'filter'), ...amp(60, 60, 255, 160, 250) }),
  // Bells
  bell('Detuned Bells', tri, pw(60), 2, 200, { detune: 190 }),
  bell('Metal Bells', pw(10), pw(25), 2, 190, { detune: 200, resonance: 150 }),
  bell('Noise Bell', tri, tri, 2, 185, { noise: 90, resonance: 130 }),
  bell('Space Bells', tri, pw(120), 3, 215, { detune: 160, ...lfo(140, 45, 'tri', 'pitch'), ...amp(0, 215, 0, 215) }),
  bell('Gong', pw(15), saw(), 0, 225, { detune: 215, resonance: 120, ...amp(10, 225, 0, 225, 240) }),
  bell('Clock Tower', sq, tri, 1, 210, { detune: 178, resonance: 100 }),
];

// =============================================================================================
// WQ-3 bank C: the shaping of its DCOs. w3(rise, width, fall): 0 is the sharpest edge or the
// narrowest pulse; a long rise with an instant fall is a ramp, equal slopes round a square
// off towards a triangle, a narrow pulse with slow edges is a soft spike.
const wq3C = [
  // Leads
  lead('Soft Square', w3(70, 255, 70), w3(90, 255, 90), 185, { ...vibrato(174, 24), ...expressive }),
  lead('Shark Fin', w3(255, 255, 20), w3(240, 255, 10), 175, { detune: 136 }),
  lead('Trapezoid', w3(120, 255, 120), w3(140, 220, 140), 180, { resonance: 50 }),
  lead('Rounded Saw', w3(255, 255, 60), w3(255, 255, 40), 170, { detune: 134, ...vibrato(172, 20), ...glide(90),
    ...expressive }),
  lead('Soft Spike', w3(60, 40, 110), w3(80, 60, 120), 190),
  lead('Hollow Tri', w3(255, 255, 255), w3(200, 180, 200), 195, { footage: 2, ...vibrato(178, 28) }),
  lead('Smooth Glide', w3(180, 255, 40), w3(160, 255, 60), 170, { ...glide(100), detune1: 124, detune: 133 }),
  lead('Edge Lead', w3(0, 200, 0), w3(10, 150, 40), 165, { resonance: 90, filterPeak: 200, ...glide(80),
    ...wheels('bendPitch+bendFilter+modLfo+modFilter') }),
  // Basses
  bass('Rounded Bass', w3(100, 255, 100), w3(120, 255, 120), 110, 170, 110),
  bass('Fin Bass', w3(255, 255, 15), w3(255, 255, 25), 100, 200, 95, { resonance: 70, ...glide(60) }),
  bass('Trapez Bass', w3(110, 255, 110), w3(90, 200, 90), 105, 180, 100, { detune: 134 }),
  bass('Soft Pulse Bass', w3(50, 60, 90), w3(70, 80, 70), 115, 185, 105),
  bass('Tri Sub Bass', w3(255, 255, 255), w3(255, 255, 255), 130, 135, 140, { ...amp(0, 150, 235, 60, 245) }),
  bass('Hard Edge Bass', w3(0, 255, 0), w3(0, 120, 0), 90, 210, 85, { resonance: 110 }),
  bass('Thick Fin Bass', w3(230, 255, 0), w3(255, 255, 30), 105, 195, 100, { detune1: 122, detune: 136 }),
  bass('Velvet Bass', w3(160, 255, 200), w3(200, 255, 160), 100, 140, 125, { ...amp(15, 150, 215, 70) }),
  // Brass
  brass('Mellow Horns', w3(200, 255, 80), w3(220, 255, 60), 140, 210, 80, { ...expressive }),
  brass('Round Brass', w3(140, 255, 140), w3(255, 255, 40), 150, 225, 70, { detune: 136 }),
  brass('Fin Brass', w3(255, 255, 10), w3(255, 255, 20), 155, 235, 65, { detune1: 124, detune: 134 }),
  brass('Soft Tuba', w3(255, 255, 150), w3(255, 255, 200), 115, 170, 100, { footage: 0 }),
  brass('Bright Fins', w3(255, 255, 0), w3(230, 255, 0), 175, 250, 55, { detune: 140 }),
  brass('Warm Section', w3(240, 255, 60), w3(200, 230, 50), 145, 220, 85, { detune1: 122, detune: 137 }),
  brass('Slow Horns', w3(220, 255, 90), w3(255, 255, 70), 135, 215, 150, { ...vcf(135, 215, 170, 180, 130, 90),
    ...expressive }),
  // Keys
  keys('Rounded EP', w3(255, 255, 255), w3(150, 255, 150), 150, 180, { detune: 133 }),
  keys('Soft Clav', w3(40, 30, 60), w3(60, 50, 40), 155, 140, { resonance: 60, ...amp(0, 140, 60, 60) }),
  keys('Tine Keys', w3(255, 255, 255), w3(20, 20, 90), 165, 170, { footage: 2 }),
  keys('Felt Keys', w3(200, 255, 200), w3(230, 255, 230), 140, 175, { ...amp(10, 175, 110, 130), ...expressive }),
  keys('Trapez Keys', w3(110, 255, 110), w3(130, 210, 130), 150, 165, { detune: 135 }),
  keys('Mellow Poly', w3(255, 255, 80), w3(255, 255, 110), 145, 170, { detune: 138 }),
  keys('Fin Keys', w3(255, 255, 25), w3(10, 255, 230), 155, 160, { resonance: 70 }),
  // Plucks
  pluck('Soft Pluck', w3(120, 255, 120), w3(140, 255, 140), 105, 155),
  pluck('Fin Pluck', w3(255, 255, 10), w3(255, 255, 30), 100, 150, { resonance: 80 }),
  pluck('Round Harp', w3(255, 255, 255), w3(200, 255, 120), 125, 175, { footage: 2 }),
  pluck('Nylon Pluck', w3(180, 255, 60), w3(90, 150, 90), 115, 165, { detune: 133 }),
  pluck('Kalimba', w3(255, 255, 255), w3(60, 40, 200), 140, 150, { footage: 2, resonance: 110 }),
  pluck('Tri Pluck', w3(255, 255, 255), w3(255, 255, 255), 130, 160, { detune: 137 }),
  pluck('Edge Pluck', w3(0, 255, 0), w3(0, 90, 0), 95, 140, { resonance: 130 }),
  // Organs
  organ('Soft Drawbars', w3(80, 255, 80), w3(255, 255, 255), 1, 195),
  organ('Round Organ', w3(140, 255, 140), w3(160, 255, 160), 2, 200, { detune: 131 }),
  organ('Flute Stops', w3(255, 255, 255), w3(230, 255, 230), 2, 190, { noise: 20, ...amp(25, 60, 255, 60, 250) }),
  organ('Pulse Organ', w3(30, 90, 30), w3(50, 160, 50), 1, 185),
  organ('Reed Stops', w3(255, 255, 30), w3(40, 60, 40), 1, 170, { resonance: 50 }),
  organ('Trapez Organ', w3(100, 255, 100), w3(100, 200, 100), 2, 205, { ...vibrato(180, 14) }),
  organ('Chapel Organ', w3(200, 255, 200), w3(120, 255, 120), 0, 180, { detune: 133, ...amp(45, 60, 255, 140, 255) }),
  // Bells
  bell('Round Bell', w3(255, 255, 255), w3(100, 80, 100), 2, 195),
  bell('Soft Chime', w3(230, 255, 230), w3(255, 255, 255), 3, 180, { detune: 166 }),
  bell('Fin Bell', w3(255, 255, 20), w3(40, 60, 255), 2, 190, { detune: 172 }),
  bell('Tri Bell', w3(255, 255, 255), w3(255, 255, 255), 1, 200, { detune: 180 }),
  bell('Glass Harp', w3(255, 255, 255), w3(200, 140, 200), 2, 210, { detune: 145, ...amp(60, 210, 0, 210) }),
  bell('Mallet', w3(150, 255, 150), w3(30, 50, 30), 1, 170, { detune: 158, resonance: 40 }),
  // Pads
  pad('Rounded Pad', w3(150, 255, 150), w3(180, 255, 180), 150, 160),
  pad('Velvet Strings', w3(255, 255, 50), w3(255, 255, 70), 140, 160, { detune1: 122, detune: 140,
    ...lfo(60, 50, 'tri', 'filter'), ...expressive }),
  pad('Fin Pad', w3(255, 255, 10), w3(255, 255, 40), 160, 150, { detune: 142 }),
  pad('Soft Pulse Pad', w3(80, 90, 80), w3(100, 130, 100), 150, 165, { ...lfo(100, 140, 'tri', 'shape'),
    ...expressive }),
  pad('Trapez Pad', w3(120, 255, 120), w3(120, 220, 120), 160, 155, { detune1: 124, detune: 136 }),
  pad('Silk Pad', w3(255, 255, 255), w3(255, 255, 120), 170, 170, { detune: 144, ...vibrato(150, 15) }),
  pad('Warm Choir', w3(200, 120, 200), w3(255, 255, 80), 150, 140, { resonance: 95, noise: 25 }),
  pad('Dusk Pad', w3(255, 255, 60), w3(180, 255, 180), 165, 120, { footage: 0, detune: 140 }),
  pad('Haze Pad', w3(230, 255, 230), w3(255, 255, 30), 170, 150, { noise: 45, ...lfo(45, 90, 'tri', 'filter') }),
  pad('Slow Fin Pad', w3(255, 255, 0), w3(255, 255, 0), 175, 150, { detune1: 120, detune: 138,
    ...vcf(150, 190, 180, 205, 200, 100) }),
  // Effects
  fx('Soft Warbler', w3(255, 255, 255), w3(200, 255, 200), { ...lfo(120, 255, 'tri', 'pitch'), footage: 2,
    ...amp(30, 120, 230, 130), ...vcf(195, 205, 0, 120, 120, 185) }),
  fx('Tri Wobble', w3(255, 255, 255), w3(255, 255, 255), { ...lfo(190, 230, 'tri', 'filter'), resonance: 180, footage: 0,
    ...vcf(110, 140, 0, 120, 90, 100), ...amp(0, 120, 225, 90) }),
  fx('Edge Sweep', w3(0, 40, 0), w3(0, 20, 0), { noise: 120, ...vcf(70, 245, 205, 180, 180, 60), resonance: 200,
    ...amp(130, 160, 200, 190) }),
  fx('Round Bubbles', w3(200, 255, 200), w3(150, 255, 150), { ...lfo(210, 210, 'down', 'filter'), resonance: 210,
    ...vcf(125, 140, 0, 140, 100, 115), footage: 2, ...amp(10, 150, 200, 140) }),
];

// WQ-3 bank D: effects and layers, its two DCOs each detuned and shaped apart.
const wq3D = [
  // Effects
  fx('Fin Storm', w3(255, 255, 0), w3(255, 255, 10), { footage: 0, noise: 250, ...amp(70, 210, 0, 210, 240),
    ...vcf(65, 150, 40, 205, 200, 45), resonance: 100, keyTrack: false }),
  fx('Soft Wind', w3(255, 255, 255), w3(255, 255, 255), { noise: 235, ...lfo(50, 130, 'tri', 'filter'),
    ...vcf(125, 145, 170, 190, 190, 95), resonance: 175, ...amp(150, 150, 210, 200, 205), keyTrack: false }),
  fx('Breakers', w3(200, 255, 200), w3(200, 255, 200), { noise: 245, ...lfo(35, 230, 'tri', 'filter+amp'),
    ...vcf(100, 155, 150, 200, 210, 65), ...amp(155, 200, 215, 210, 220), keyTrack: false }),
  fx('Drizzle', w3(255, 255, 255), w3(255, 255, 255), { noise: 200, ...vcf(205, 215, 0, 150, 150, 195),
    ...lfo(238, 160, 'square', 'amp'), ...amp(80, 160, 200, 180), resonance: 50, keyTrack: false }),
  fx('Engine Hum', w3(0, 30, 0), w3(20, 60, 20), { footage: 0, detune1: 120, detune: 140, ...lfo(205, 100, 'square', 'amp'),
    ...vcf(100, 110, 0, 120, 90, 95), resonance: 90, ...amp(40, 120, 230, 120) }),
  fx('Radio Ghost', w3(40, 20, 40), w3(255, 255, 255), { noise: 130, ...lfo(110, 200, 'tri', 'pitch+filter'),
    ...vcf(160, 180, 60, 160, 150, 140), resonance: 150, ...amp(60, 150, 210, 170) }),
  fx('Deep Sonar', w3(255, 255, 255), w3(230, 255, 230), { footage: 1, ...amp(0, 215, 0, 215, 240), resonance: 210,
    ...vcf(160, 195, 0, 195, 200, 140), detune: 132 }),
  fx('Warp Drive', w3(255, 255, 0), w3(0, 255, 255), { ...glide(205), ...lfo(170, 160, 'up', 'filter'), resonance: 170,
    ...vcf(130, 170, 60, 170, 170, 110), ...amp(40, 150, 225, 190), footage: 0 }),
  fx('Cicadas', w3(0, 10, 0), w3(0, 20, 0), { footage: 3, ...lfo(248, 180, 'square', 'amp'), noise: 60,
    ...vcf(210, 220, 0, 120, 90, 200), ...amp(30, 120, 210, 120) }),
  fx('Ticker', w3(30, 60, 30), w3(30, 60, 30), { ...lfo(200, 190, 'square', 'amp'), footage: 3,
    ...vcf(200, 215, 0, 120, 60, 190), ...amp(0, 120, 230, 60), detune: 140 }),
  fx('Hail', w3(0, 255, 0), w3(0, 255, 0), { noise: 255, ...lfo(242, 185, 'square', 'amp'),
    ...vcf(225, 235, 0, 150, 100, 215), ...amp(0, 150, 200, 120), keyTrack: false }),
  fx('Fall Zap', w3(255, 255, 0), w3(255, 255, 0), { ...amp(0, 120, 0, 110, 240), ...vcf(55, 255, 0, 125, 90, 45),
    resonance: 225, footage: 3 }),
  // Pads
  pad('Twin Detune Pad', w3(255, 255, 40), w3(255, 255, 40), 145, 160, { detune1: 116, detune: 142 }),
  pad('Wide Fin Pad', w3(255, 255, 15), w3(240, 255, 25), 150, 155, { detune1: 112, detune: 146 }),
  pad('Spread Strings', w3(255, 255, 60), w3(255, 220, 60), 140, 165, { detune1: 118, detune: 140,
    ...lfo(180, 20, 'tri', 'pitch') }),
  pad('Drift Pad', w3(200, 255, 200), w3(255, 255, 80), 165, 145, { detune1: 120, detune: 139,
    ...lfo(30, 60, 'tri', 'pitch+filter') }),
  pad('Aurora', w3(255, 255, 255), w3(60, 60, 60), 175, 160, { ...lfo(40, 170, 'tri', 'shape+filter'), resonance: 130,
    ...amp(175, 210, 220, 215) }),
  pad('Deep Space', w3(255, 255, 30), w3(255, 255, 30), 170, 110, { footage: 0, detune1: 110, detune: 150,
    resonance: 150, filterPeak: 140 }),
  pad('Moving Fin', w3(255, 255, 10), w3(0, 120, 255), 150, 150, { ...lfo(90, 150, 'up', 'shape'), detune: 141 }),
  pad('Choir Layer', w3(200, 110, 200), w3(230, 255, 230), 150, 140, { noise: 35, resonance: 115, detune1: 122,
    detune: 136 }),
  pad('Ice Pad', w3(255, 255, 255), w3(20, 30, 20), 160, 190, { footage: 2, detune1: 120, detune: 146, resonance: 110 }),
  pad('Shaped Sweep', w3(120, 255, 120), w3(255, 255, 0), 160, 150, { ...lfo(28, 190, 'tri', 'filter'), resonance: 160,
    detune: 140 }),
  // Leads
  lead('Twin Lead', w3(255, 255, 0), w3(255, 255, 0), 175, { detune1: 122, detune: 134, ...glide(70) }),
  lead('Spread Fin', w3(255, 255, 20), w3(230, 255, 35), 170, { detune1: 114, detune: 142, resonance: 40 }),
  lead('Wide Square', w3(0, 255, 0), w3(0, 255, 0), 165, { detune1: 118, detune: 138, ...vibrato(172, 20) }),
  lead('PWM Fin', w3(255, 255, 20), w3(60, 90, 60), 175, { ...lfo(125, 170, 'tri', 'shape') }),
  lead('Crying Lead', w3(200, 255, 30), w3(180, 150, 30), 135, { ...glide(110), ...lfo(165, 50, 'tri', 'pitch+filter'),
    resonance: 140, ...wheels('bendPitch+bendFilter+modLfo+modFilter') }),
  lead('Cutting Lead', w3(0, 80, 0), w3(0, 255, 0), 185, { resonance: 110, detune: 137 }),
  lead('Drifting Lead', w3(230, 255, 60), w3(200, 255, 90), 170, { detune1: 124, detune: 133, ...glide(85),
    ...lfo(60, 40, 'tri', 'pitch') }),
  lead('Whistle Fin', w3(255, 255, 200), w3(255, 255, 255), 200, { footage: 2, noise: 40, ...vibrato(180, 32),
    ...amp(35, 120, 230, 95) }),
  // Basses
  bass('Spread Bass', w3(255, 255, 0), w3(255, 255, 0), 110, 190, 105, { detune1: 120, detune: 138 }),
  bass('Wobble Fin', w3(255, 255, 20), w3(255, 255, 20), 100, 165, 130, { ...lfo(165, 200, 'tri', 'filter'),
    resonance: 120 }),
  bass('Acid Fin', w3(255, 255, 0), w3(240, 255, 10), 75, 230, 90, { resonance: 195, ...glide(70), ...expressive }),
  bass('Dual Sub', w3(255, 255, 255), w3(0, 255, 0), 120, 150, 130, { detune: 141, ...amp(0, 150, 230, 60, 240) }),
  bass('Drift Bass', w3(120, 255, 120), w3(255, 255, 40), 105, 175, 110, { detune1: 122, detune: 136,
    ...lfo(60, 40, 'tri', 'pitch') }),
  bass('Grit Bass', w3(0, 20, 0), w3(0, 255, 0), 100, 200, 95, { noise: 70, resonance: 90 }),
  bass('Wah Fin Bass', w3(255, 255, 10), w3(140, 255, 140), 95, 175, 110, { ...lfo(140, 150, 'tri', 'filter'),
    resonance: 140, ...wheels('bendPitch+bendFilter+modLfo+modFilter') }),
  // Brass
  brass('Spread Brass', w3(255, 255, 0), w3(255, 255, 0), 155, 235, 70, { detune1: 118, detune: 142 }),
  brass('Wah Horns', w3(255, 255, 20), w3(220, 255, 40), 135, 220, 75, { ...lfo(155, 110, 'tri', 'filter'),
    resonance: 95 }),
  brass('Fin Swell', w3(255, 255, 10), w3(255, 255, 30), 140, 225, 145, { ...vcf(140, 225, 175, 180, 130, 90),
    ...wheels('bendPitch+bendFilter+modLfo+modFilter') }),
  brass('Wide Section', w3(240, 255, 0), w3(255, 230, 0), 160, 240, 65, { detune1: 114, detune: 146 }),
  brass('Growl Fins', w3(255, 255, 0), w3(0, 100, 0), 130, 240, 65, { resonance: 140, ...lfo(205, 60, 'tri', 'filter') }),
  brass('Bright Spread', w3(255, 255, 0), w3(255, 255, 0), 180, 250, 50, { detune1: 120, detune: 140, footage: 2 }),
  // Keys
  keys('Spread Keys', w3(255, 255, 255), w3(255, 255, 30), 150, 170, { detune1: 120, detune: 140 }),
  keys('Wah Keys', w3(40, 40, 40), w3(255, 255, 20), 135, 145, { ...lfo(150, 150, 'up', 'filter'), resonance: 135 }),
  keys('Tremolo EP', w3(255, 255, 255), w3(160, 255, 160), 150, 180, { ...lfo(172, 110, 'tri', 'amp') }),
  keys('Shimmer Keys', w3(255, 255, 255), w3(20, 30, 60), 170, 175, { footage: 2, ...lfo(205, 40, 'tri', 'pitch'),
    detune1: 124, detune: 136 }),
  keys('Drift Keys', w3(200, 255, 60), w3(220, 255, 90), 150, 170, { detune1: 118, detune: 140,
    ...lfo(40, 50, 'tri', 'pitch') }),
  keys('Chorus Clav', w3(20, 25, 50), w3(40, 45, 30), 155, 140, { detune1: 121, detune: 137, resonance: 70,
    ...amp(0, 140, 60, 60) }),
  // Plucks
  pluck('Spread Pluck', w3(255, 255, 0), w3(255, 255, 0), 110, 160, { detune1: 118, detune: 142 }),
  pluck('Wah Fin Pluck', w3(255, 255, 20), w3(255, 255, 20), 100, 160, { ...lfo(160, 130, 'tri', 'filter'),
    resonance: 120 }),
  pluck('Drip Pluck', w3(255, 255, 255), w3(60, 50, 60), 90, 135, { resonance: 200, footage: 2 }),
  pluck('Shimmer Harp', w3(255, 255, 255), w3(255, 255, 60), 130, 180, { footage: 2, detune1: 122, detune: 138,
    ...lfo(200, 30, 'tri', 'pitch') }),
  pluck('Bent Koto', w3(40, 50, 40), w3(255, 255, 10), 130, 145, { resonance: 100, ...wheels('bendPitch+bendFilter+modLfo') }),
  // Organs
  organ('Spread Organ', w3(0, 255, 0), w3(255, 255, 255), 1, 190, { detune1: 122, detune: 136 }),
  organ('Rotary Fins', w3(255, 255, 30), w3(0, 255, 0), 2, 195, { ...lfo(192, 70, 'tri', 'pitch+amp') }),
  organ('Wide Drawbars', w3(90, 255, 90), w3(90, 255, 90), 2, 200, { detune1: 118, detune: 140 }),
  organ('Tremolo Stops', w3(255, 255, 255), w3(40, 140, 40), 1, 190, { ...lfo(186, 120, 'square', 'amp') }),
  // Bells
  bell('Spread Bells', w3(255, 255, 255), w3(60, 70, 60), 2, 200, { detune1: 100, detune: 170 }),
  bell('Wobble Bells', w3(255, 255, 255), w3(255, 255, 255), 2, 195, { ...lfo(175, 120, 'tri', 'amp'), detune: 165 }),
  bell('Fin Gong', w3(255, 255, 10), w3(20, 30, 20), 0, 225, { detune1: 90, detune: 205, resonance: 120,
    ...amp(10, 225, 0, 225, 240) }),
  bell('Bright Gong', w3(0, 40, 0), w3(255, 255, 0), 0, 220, { detune1: 100, detune: 215, resonance: 140,
    ...amp(5, 220, 0, 220, 240) }),
  bell('Wind Bells', w3(230, 255, 230), w3(50, 40, 50), 3, 205, { noise: 50, detune: 175, ...lfo(150, 40, 'tri', 'pitch') }),
  bell('Temple Bell', w3(255, 255, 255), w3(120, 100, 120), 1, 215, { detune1: 108, detune: 186, resonance: 90 }),
];

// Level trims in dB, by program name, from the table the factory level test writes
// (tests/factory-programs): they bring the chords of the hot sustained sounds near -16 dBFS
// RMS and every peak below -6 dBFS, by scaling the amplifier's peak and sustain.
const levelTrims = {
  'Alarm': -2.5, 'Analog Pad': -3.5, 'Brass Pad': -1, 'Brass Section': -1.5, 'Bright Fins': -1,
  'Bright Horns': -2, 'Calliope': -4.5, 'Celesta': -0.5, 'Chapel Organ': -4, 'Chiptune': -3.5,
  'Church Organ': -5, 'Combo Organ': -4, 'Crying Lead': -2, 'Cutting Lead': -0.5, 'Deep Sub': -2.5,
  'Detuned Lead': -2, 'Slide Tones': -0.5, 'Drift Bass': -1, 'Drift Keys': -1, 'Drift Pad': -1.5,
  'Drifting Lead': -3.5, 'Drone Organ': -4, 'Dual Sub': -3, 'Dusk Pad': -3, 'Edge Lead': -1.5, 'Ensemble': -1,
  'Fat Unison': -0.5, 'Felt Keys': -0.5, 'Fin Bass': -1, 'Flute Lead': -2, 'Flute Stops': -1, 'French Horn': -2,
  'Funk Bass': -0.5, 'Geiger': -0.5, 'Glow Pad': -2.5, 'Gospel Organ': -4.5, 'Grit Bass': -1, 'Growl Bass': -1,
  'Growl Brass': -2, 'Hail': -1, 'Haze Pad': -1, 'Hollow Keys': -1, 'Hollow Lead': -1.5, 'Hard Edge Bass': -1.5, 'Hollow Tri': -1.5,
  'Huge Brass': -1.5, 'Jazz Organ': -3.5, 'Laser Zap': -0.5, 'Layer Bass': -1.5, 'Layer Brass': -1.5,
  'Layer Organ': -4, 'Layer Strings': -3.5, 'Leslie Organ': -1, 'Mellow Horns': -4, 'Mono Glide': -2.5,
  'Motion Pad': -2, 'Moving Fin': -0.5, 'Noise Organ': -2, 'Nylon Pluck': -0.5, 'Organ': -3, 'PWM Fin': -3,
  'Perc Organ': -0.5, 'Pipe 4ft': -5.5, 'Poly Brass': -0.5, 'Pulse Organ': -2.5, 'Reed Stops': -1.5,
  'Reso Bass': -1, 'Rotary Fins': -2, 'Round Bass': -1.5, 'Round Brass': -2.5, 'Round Organ': -4,
  'Rounded Bass': -1.5, 'Rounded EP': -0.5, 'Rounded Pad': -3, 'Rounded Saw': -3, 'Rubber Bass': -1,
  'Shaped Sweep': -0.5, 'Shark Fin': -2, 'Sighing Lead': -2.5, 'Silk Pad': -0.5, 'Warbler': -1.5, 'Slow Horns': -1,
  'Smooth Glide': -3.5, 'Soft Brass': -1, 'Soft Drawbars': -4.5, 'Soft Flute': -1.5, 'Soft Pad': -1.5,
  'Soft Pulse Pad': -1.5, 'Soft Warbler': -2.5, 'Soft Square': -3, 'Soft Tuba': -1.5, 'Solo Saw': -1,
  'Spread Bass': -1, 'Spread Brass': -1, 'Spread Fin': -1.5, 'Spread Organ': -4, 'Spread Strings': -1.5,
  'Square Bass': -0.5, 'Square Lead': -3.5, 'String Pad': -2, 'Stutter Gate': -0.5, 'Sub Layer': -0.5,
  'Swell Brass': -1.5, 'Talking Bass': -2.5, 'Theatre Organ': -6, 'Tidal Pad': -1.5, 'Trapez Bass': -1, 'Trapez Keys': -1,
  'Trapez Organ': -3.5, 'Trapez Pad': -1.5, 'Trapezoid': -4, 'Tremolo Stops': -0.5, 'Throb Bass': -1.5, 'Tri Sub Bass': -1,
  'Trumpet Swell': -2.5, 'Twin Detune Pad': -2, 'Twin Lead': -1, 'UFO': -2, 'Velvet Bass': -3,
  'Velvet Strings': -1.5, 'Vibrato Lead': -0.5, 'Vibrato Organ': -4, 'Wah Fin Bass': -0.5, 'Wah Horns': -2.5,
  'Wah Lead': -1, 'Warm Section': -2.5, 'Warm Strings': -0.5, 'Whistle': -2, 'Whistle Fin': -2.5,
  'Wide Drawbars': -3.5, 'Wide Fin Pad': -2.5, 'Wide Organ': -3.5, 'Wide Section': -1, 'Wide Square': -2.5,
  'Wurly': -0.5,
};

function complete(p) {
  const q = Object.assign({}, base, p, {
    lfoDest: Object.assign({}, base.lfoDest, p.lfoDest || {}),
    wheels: Object.assign({}, base.wheels, p.wheels || {}),
  });
  const k = Math.pow(10, (levelTrims[p.name] || 0) / 20);
  q.ampPeak = Math.round(q.ampPeak * k);
  q.ampSustain = Math.round(q.ampSustain * k);
  return q;
}

const sets = {
  wq5: [...wq5B, ...wq5C, ...wq5D].map(complete),
  wq3: [...wq5B, ...wq3C, ...wq3D].map(complete),
};

for (const name of Object.keys(levelTrims))
  if (!sets.wq5.some((p) => p.name === name) && !sets.wq3.some((p) => p.name === name))
    throw new Error(`level trim for unknown program ${name}`);

module.exports = { base, sets };
