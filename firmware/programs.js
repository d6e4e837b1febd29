// The table of named programs that fills the ROM banks of both sets.
//
// Each entry is a set-neutral description; tools/records.js turns it into a
// WQ-5 record (24 bytes) and a WQ-3 record (32 bytes). Fields left out take the
// values of `base` below. Pot-like values are 0..255 as the firmware stores them.
// Slots are filled in order: B11..B88, C11..C88, D11..D88 (192 per set).
//
// Wave types: 'rise', 'width', 'fall'. On WQ-3 every DCO has all three amounts;
// `shape3` gives them explicitly as { rise, width, fall } (amounts, 0 = sharpest),
// otherwise they follow from the type and amount.

const base = {
  category: 'Keys',
  glide: 0, detune: 128, lfoDepth: 0, lfoRate: 128,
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

// Sound-design starting points.
const starts = [
  { name: 'Init Saw', category: 'Lead' },
  { name: 'Init Square', category: 'Lead', dco1: { type: 'width', amount: 255 }, dco2: { type: 'width', amount: 255 } },
  { name: 'Init Pulse', category: 'Lead', dco1: { type: 'width', amount: 0 }, dco2: { type: 'width', amount: 40 } },
  { name: 'Init Triangle', category: 'Keys', dco1: { type: 'rise', amount: 255 }, dco2: { type: 'rise', amount: 255 } },
  { name: 'Fat Bass', category: 'Bass', footage: 0, detune: 136, cutoff: 120, filterPeak: 200, filterDecay: 90,
    ampSustain: 230, ampRelease: 40 },
  { name: 'Soft Pad', category: 'Pad', ampAttack: 150, ampDecay: 160, ampRelease: 170, ampSustain: 220,
    filterAttack: 160, filterDecay: 170, detune: 134, lfoDepth: 40, lfoRate: 70, lfoDest: { pitch: true } },
  { name: 'Brass Section', category: 'Brass', ampAttack: 70, filterAttack: 90, filterPeak: 230, cutoff: 150,
    filterReleaseLevel: 100, detune: 132 },
  { name: 'Pluck', category: 'Pluck', ampDecay: 110, ampSustain: 0, ampRelease: 100, filterDecay: 100, cutoff: 90,
    filterPeak: 230 },
  { name: 'Organ', category: 'Organ', dco1: { type: 'width', amount: 255 }, dco2: { type: 'rise', amount: 255 },
    footage: 2, ampSustain: 255, ampPeak: 255, ampRelease: 30, filterPeak: 200, cutoff: 200 },
  { name: 'Glass Bell', category: 'Bells', footage: 2, dco1: { type: 'rise', amount: 255 },
    dco2: { type: 'width', amount: 90 }, detune: 150, ampDecay: 190, ampSustain: 0, ampRelease: 180,
    cutoff: 210, resonance: 90 },
  { name: 'Noise Sweep', category: 'FX', noise: 200, ampAttack: 120, filterAttack: 200, filterPeak: 250,
    cutoff: 60, resonance: 160, ampRelease: 190 },
  { name: 'Glide Lead', category: 'Lead', glideOn: true, glide: 110, lfoDepth: 60, lfoRate: 140,
    lfoDest: { pitch: true }, resonance: 60 },
];

// Plain variations of the starting points fill every remaining slot.
const footNames = ["16'", "8'", "4'", "2'"];
function variations(count) {
  const out = [];
  for (let i = 0; out.length < count; i++) {
    const s = starts[i % starts.length];
    const k = Math.floor(i / starts.length);
    const footage = (((s.footage ?? base.footage) + k) % 4);
    out.push(Object.assign({}, s, {
      name: `${s.name} ${footNames[footage]} ${String.fromCharCode(65 + (k % 26))}`,
      footage,
      cutoff: Math.min(255, (s.cutoff ?? base.cutoff) + ((k * 7) % 40) - 20),
    }));
  }
  return out;
}

const table = starts.concat(variations(192 - starts.length)).map((p) => Object.assign({}, base, p, {
  lfoDest: Object.assign({}, base.lfoDest, p.lfoDest || {}),
  wheels: Object.assign({}, base.wheels, p.wheels || {}),
}));

module.exports = { base, programs: table };
