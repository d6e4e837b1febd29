/*
 * Hosts the fixed-size root panel and scales it to the window's size, keeping the panel's aspect
 * ratio.
 */
#include "editor/WQ10Editor.h"

#include "plugin/WQ10Processor.h"

WQ10Editor::WQ10Editor(WQ10Processor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner), root(owner)
{
    addAndMakeVisible(root);
    setResizable(true, true);
    setResizeLimits(500, 300, 3000, 1800);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(WQ10Root::panelWidth) / WQ10Root::panelHeight);
    setSize(initialWidth, initialHeight);
}

WQ10Editor::~WQ10Editor() = default;

void WQ10Editor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void WQ10Editor::resized()
{
    // A single width-based scale serves both axes, because the constrainer fixes the aspect ratio.
    root.setTransform(juce::AffineTransform::scale(static_cast<float>(getWidth()) / WQ10Root::panelWidth));
    root.setBounds(0, 0, WQ10Root::panelWidth, WQ10Root::panelHeight);
}
